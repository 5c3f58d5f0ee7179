/* A C program bound to the shared library, as a client would be: the header must
 * compile as C, and a freshly loaded library has no token open and no error. */
#include <stdio.h>
#include <string.h>

#include "ovixbase.h"

int main(void) {
  char text[16];
  if (OX_GetLastErr(text) != 2 || strcmp(text, "00") != 0) {
    fprintf(stderr, "last error after load is '%s', expected 00\n", text);
    return 1;
  }
  if (OX_GetClock(text) != -2 || OX_CheckPIN("1234") != -2) {
    fprintf(stderr, "a device operation without an open token must return -2\n");
    return 1;
  }
  return 0;
}
