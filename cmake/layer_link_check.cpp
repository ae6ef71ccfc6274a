// Linked with the whole of one layer library and the layers below it only:
// a call from the layer to a layer above leaves a symbol undefined.
int main() { return 0; }
