// Keeps the console it is started on alive until it is ended: the Windows console tests start it
// on a pseudo console of their own and attach to that console through it.

#include <windows.h>

int main() {
  ::Sleep(INFINITE);
  return 0;
}
