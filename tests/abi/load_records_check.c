/* Loading the library writes two records and nothing else: the host program's path, then
 * the library's version. Run with XDG_STATE_HOME naming a directory that does not exist
 * yet; the arguments are this program's path and the expected version. */
#define _XOPEN_SOURCE 700

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kStampLength = 34 }; /* "2020-04-13 09:05:07:0042 0000abcd " */

static char lines[4][PATH_MAX + 64];
static int line_count;

/* Reads the day file of `instant`; the records may have been written just before midnight. */
static void ReadDayFile(const char* state_home, time_t instant) {
  struct tm day;
  char file_name[PATH_MAX + 64];
  localtime_r(&instant, &day);
  snprintf(file_name, sizeof file_name, "%s/_Ovixlog/Ovix_%04d-%02d-%02d.log", state_home,
           day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  FILE* file = fopen(file_name, "r");
  if (file == NULL) return;
  char line[sizeof lines[0]];
  while (fgets(line, sizeof line, file) != NULL) {
    if (line_count < 4) strcpy(lines[line_count], line);
    ++line_count;
  }
  fclose(file);
}

static int RecordIs(int index, const char* label, const char* text) {
  char expected[sizeof lines[0]];
  snprintf(expected, sizeof expected, "%s : %s\n", label, text);
  return strlen(lines[index]) > kStampLength && strcmp(lines[index] + kStampLength, expected) == 0;
}

int main(int argc, char** argv) {
  const char* state_home = getenv("XDG_STATE_HOME");
  char program[PATH_MAX];
  if (argc != 3 || state_home == NULL || realpath(argv[1], program) == NULL) {
    fprintf(stderr, "usage: XDG_STATE_HOME=DIR load_records_check PROGRAM VERSION\n");
    return 2;
  }
  time_t now = time(NULL);
  struct tm today, a_minute_ago;
  time_t earlier = now - 60;
  localtime_r(&now, &today);
  localtime_r(&earlier, &a_minute_ago);
  if (a_minute_ago.tm_mday != today.tm_mday) ReadDayFile(state_home, earlier);
  ReadDayFile(state_home, now);

  if (line_count != 2 || !RecordIs(0, "exe this dll is", program) ||
      !RecordIs(1, "this dll version is", argv[2])) {
    fprintf(stderr, "expected the two load records for %s, version %s; the log has %d lines:\n",
            program, argv[2], line_count);
    for (int i = 0; i < line_count && i < 4; ++i) fputs(lines[i], stderr);
    return 1;
  }
  return 0;
}
