# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain
# (g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread
# needs). The program and its tests are linked statically, so rivuvu.exe
# needs no DLL that Windows does not ship; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RIVUVU_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RIVUVU_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RIVUVU_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RIVUVU_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RIVUVU_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The Windows host files of src/platform.
set(RIVUVU_HOST windows CACHE STRING "The host files of src/platform")

# Tests and try-runs run under Wine (cmake/wine-run keeps a prefix of its
# own in the build folder unless WINEPREFIX is set).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()
