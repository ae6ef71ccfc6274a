// The exit statuses of every command of the program: one number means one
// outcome, whichever command ends with it, so that a script can tell a wrong
// command line from a file that cannot be read, or from an input that is
// wrong.
#pragma once

namespace rivuvu {

enum class ExitStatus : int {
  // Everything asked for was done: all jobs ran, every card file checked
  // without an error, the site, the compiled card file or the job file was
  // written.
  Success = 0,
  // Memory ran out (ERR:Memory).
  OutOfMemory = 1,
  // The command line was wrong (ERR:Parameter and a usage line).
  WrongCommandLine = 2,
  // The input was wrong or went past a limit: ERR:Else (a table or a
  // command), a card file with errors (--check), a file that is no card
  // file (--html), numbers that cannot be resolved (--compile), a document
  // that is empty or no text (--init).
  WrongInput = 3,
  // A file could not be opened, read or written (ERR:FileOpen), or an output
  // that must be new is there already.
  FileFailed = 4,
  // The jobs ran, but the folder the run started in could not be entered
  // again.
  StartFolderLost = 255,
};

constexpr int status_code(ExitStatus status) { return static_cast<int>(status); }

}  // namespace rivuvu
