/* A client built against an installed OvixBase: it opens the token and prints its disk
 * number, which the open reply begins with. */
#include <stdio.h>

#include <ovixbase.h>

int main(void) {
  char reply[513];
  if (OX_OpenApp(0, reply) != 0) {
    char error[16];
    OX_GetLastErr(error);
    fprintf(stderr, "client: opening the token failed, last error %s\n", error);
    return 1;
  }
  printf("%.12s\n", reply);
  return OX_CloseApp() == 0 ? 0 : 1;
}
