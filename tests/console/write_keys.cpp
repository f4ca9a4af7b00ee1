// Types keys into the console of another process as key events, the way
// the keyboard does: for the keys that a Unix terminal in front of Wine's
// console cannot pass on as keys (Ctrl-C, which it takes as a signal, and
// Ctrl-Z).
//   write_keys.exe PID KEY...
// KEY: text:abc (each character as typed), ^A to ^Z (Ctrl with the
// letter), enter, tab, or code:7f (a character by its code in hex, with no
// key). Each key is a key-down and a key-up record.
// Exit status 0 when every record was written, else 1, with a message on
// standard error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A key as the keyboard reports it: the character it types, its key code
// and the modifier keys held.
struct Key {
  wchar_t character = 0;
  WORD code = 0;
  DWORD state = 0;
};

void press(std::vector<INPUT_RECORD>& records, Key key) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = key.code;
  event.wVirtualScanCode =
      static_cast<WORD>(MapVirtualKeyW(key.code, MAPVK_VK_TO_VSC));
  event.uChar.UnicodeChar = key.character;
  event.dwControlKeyState = key.state;
  event.bKeyDown = TRUE;
  records.push_back(record);
  event.bKeyDown = FALSE;
  records.push_back(record);
}

// A character as a keyboard of this layout types it; one it has no key for
// (a surrogate, say) comes without a key code, as from an input method.
void type(std::vector<INPUT_RECORD>& records, wchar_t character) {
  const SHORT scan = VkKeyScanW(character);
  if (scan == -1) {
    press(records, {character, 0, 0});
    return;
  }
  press(records, {character, static_cast<WORD>(scan & 0xff),
                  (scan & 0x100) != 0 ? DWORD{SHIFT_PRESSED} : DWORD{0}});
}

bool parse(const std::wstring& word, std::vector<INPUT_RECORD>& records) {
  if (word.rfind(L"text:", 0) == 0) {
    for (const wchar_t character : word.substr(5)) {
      type(records, character);
    }
  } else if (word.size() == 2 && word[0] == L'^' && word[1] >= L'A' &&
             word[1] <= L'Z') {
    press(records, {static_cast<wchar_t>(word[1] - L'A' + 1), word[1],
                    LEFT_CTRL_PRESSED});
  } else if (word == L"enter") {
    press(records, {L'\r', VK_RETURN, 0});
  } else if (word == L"tab") {
    press(records, {L'\t', VK_TAB, 0});
  } else if (word.rfind(L"code:", 0) == 0 && word.size() > 5) {
    // A character by its code, with no key, as an input method gives it.
    press(records,
          {static_cast<wchar_t>(std::wcstoul(word.c_str() + 5, nullptr, 16)), 0,
           0});
  } else {
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    static_cast<void>(std::fputs("usage: write_keys PID KEY...\n", stderr));
    return 1;
  }
  std::vector<INPUT_RECORD> records;
  for (int i = 2; i < argc; ++i) {
    if (!parse(argv[i], records)) {
      static_cast<void>(
          std::fprintf(stderr, "write_keys: no key %ls\n", argv[i]));
      return 1;
    }
  }
  // This process's own console, if it has one, is not the one to type in.
  FreeConsole();
  const DWORD pid = std::wcstoul(argv[1], nullptr, 10);
  if (AttachConsole(pid) == 0) {
    static_cast<void>(
        std::fprintf(stderr, "write_keys: AttachConsole(%lu) failed: %lu\n",
                     pid, GetLastError()));
    return 1;
  }
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    static_cast<void>(
        std::fprintf(stderr, "write_keys: CONIN$: %lu\n", GetLastError()));
    return 1;
  }
  std::size_t done = 0;
  while (done < records.size()) {
    DWORD written = 0;
    if (WriteConsoleInputW(input, records.data() + done,
                           static_cast<DWORD>(records.size() - done),
                           &written) == 0 ||
        written == 0) {
      static_cast<void>(
          std::fprintf(stderr, "write_keys: WriteConsoleInputW failed: %lu\n",
                       GetLastError()));
      return 1;
    }
    done += written;
  }
  return 0;
}
