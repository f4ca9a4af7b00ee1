// Runs a program in this process's console, as a command shell does, and
// reports on the run to a file: the program's process id once it runs,
// then its exit code, and the console's input and output modes from before
// it started and after it ended (a console keeps the modes that a program
// leaves it in).
//   run_in_console.exe REPORT [--input FILE] [--output FILE] PROGRAM [ARG...]
// --input and --output give the program that file as its standard input or
// output in place of the console, as < and > at a command prompt do.
// The report, each line once its fact is known:
//   pid 1234
//   exit 0xc000013a
//   input 0x1f7 0x1f7
//   output 0x3 0x3
// The exit status is the program's; 1 when it could not be run.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Command shells go on at Ctrl-C while their program runs.
BOOL WINAPI carryOn(DWORD /*event*/) { return TRUE; }

// One argument for the command line, quoted as CommandLineToArgvW reads it.
void appendArgument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) {
    line += L' ';
  }
  if (!argument.empty() &&
      argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote, which gets one of its own.
    line.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    line += character;
    backslashes = 0;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// A file or a console, its handle one that the program inherits.
HANDLE openFile(const wchar_t* name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string hex(DWORD value) {
  char text[16];
  static_cast<void>(std::snprintf(text, sizeof text, "0x%lx", value));
  return text;
}

// Lines added to the report; false when they could not be written.
bool report(const wchar_t* name, const std::string& lines) {
  HANDLE file = CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const bool done =
      WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written,
                nullptr) != 0 &&
      written == lines.size();
  return CloseHandle(file) != 0 && done;
}

void complain(const wchar_t* what, DWORD error) {
  static_cast<void>(
      std::fprintf(stderr, "run_in_console: %ls: %lu\n", what, error));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    static_cast<void>(std::fputs(
        "usage: run_in_console REPORT [--input FILE] [--output FILE] "
        "PROGRAM [ARG...]\n",
        stderr));
    return 1;
  }
  const wchar_t* reportName = argv[1];
  HANDLE consoleInput =
      openFile(L"CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  HANDLE consoleOutput =
      openFile(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  DWORD inputBefore = 0;
  DWORD outputBefore = 0;
  if (GetConsoleMode(consoleInput, &inputBefore) == 0 ||
      GetConsoleMode(consoleOutput, &outputBefore) == 0) {
    complain(L"no console", GetLastError());
    return 1;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = consoleInput;
  startup.hStdOutput = consoleOutput;
  startup.hStdError = consoleOutput;
  int first = 2;
  for (; first + 1 < argc; first += 2) {
    const std::wstring option = argv[first];
    if (option == L"--input") {
      startup.hStdInput =
          openFile(argv[first + 1], GENERIC_READ, OPEN_EXISTING);
    } else if (option == L"--output") {
      startup.hStdOutput =
          openFile(argv[first + 1], GENERIC_WRITE, CREATE_ALWAYS);
    } else {
      break;
    }
    if (startup.hStdInput == INVALID_HANDLE_VALUE ||
        startup.hStdOutput == INVALID_HANDLE_VALUE) {
      complain(argv[first + 1], GetLastError());
      return 1;
    }
  }
  std::wstring line;
  for (int i = first; i < argc; ++i) {
    appendArgument(line, argv[i]);
  }
  SetConsoleCtrlHandler(carryOn, TRUE);
  PROCESS_INFORMATION child{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &startup, &child) == 0) {
    complain(argv[first], GetLastError());
    return 1;
  }
  if (!report(reportName, "pid " + std::to_string(child.dwProcessId) + "\n")) {
    complain(reportName, GetLastError());
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  DWORD inputAfter = 0;
  DWORD outputAfter = 0;
  GetConsoleMode(consoleInput, &inputAfter);
  GetConsoleMode(consoleOutput, &outputAfter);
  report(reportName, "exit " + hex(status) + "\ninput " + hex(inputBefore) +
                         " " + hex(inputAfter) + "\noutput " +
                         hex(outputBefore) + " " + hex(outputAfter) + "\n");
  return static_cast<int>(status);
}
