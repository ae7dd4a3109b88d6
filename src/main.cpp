#include <cstdio>

int main() {
  std::fputs("Tavrin: the desktop shell (windows, tray, shortcut) is not part of this build yet.\n", stderr);
  return 0;
}
