/*
 * OvixBase: drives the Ovix tax token.
 *
 * Every function returns 0 on success and a negative code otherwise:
 *   -1  a device command failed (its status is in the last error), the token was
 *       not found or opened, or a reply failed the library's own check;
 *   -2  no token is open;
 *   -3  an argument is missing (a null pointer) or has the wrong length;
 *   -4  a request to the service proxy failed.
 * -2 and -3 are decided before anything is sent and leave the last error as it was.
 *
 * Bytes cross this interface as hexadecimal text, two digits per byte, high nibble
 * first; input may use either letter case, output is upper case and NUL-terminated.
 * Output buffers belong to the caller; each function states the size it needs.
 *
 * The token is found among the host's SCSI generic devices (/dev/sgN), or on the
 * socket of a simulated token when OVIX_TOKEN_SIM names one.
 */
#ifndef OVIXBASE_H
#define OVIXBASE_H

#if defined(__GNUC__)
#define OX_API __attribute__((visibility("default")))
#else
#define OX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the last error as text into out (at least 9 characters): "00" for 0, eight
 * lower-case digits when the top byte is set (a proxy transport code), otherwise "09"
 * followed by the value modulo 65535 in at least four lower-case digits (a token
 * status word, e.g. 09d201). Returns the number of characters written. */
OX_API int OX_GetLastErr(char *out);

/* Releases a text that the library allocated and sets *block to NULL. */
OX_API void OX_FreeMemory(char **block);

/* Finds the token, opens it and opens application `application` (low byte used).
 * out (at least 513 characters) receives the token's open reply as hex. */
OX_API int OX_OpenApp(int application, char *out);

/* Sends the close command and closes the token; -1 with last error 2 when none is open. */
OX_API int OX_CloseApp(void);

/* Verifies the PIN (1 to 8 characters). */
OX_API int OX_CheckPIN(const char *pin);

/* Changes the PIN from old_pin to new_pin (each 1 to 8 characters). */
OX_API int OX_ModifyPIN(const char *old_pin, const char *new_pin);

/* count (low byte used) random bytes from the token as hex: out needs 2 x count + 1. */
OX_API int OX_GetRand(int count, char *out);

/* The token's clock as 14 digits YYYYMMDDhhmmss: out needs 15 characters. */
OX_API int OX_GetClock(char *out);

/* The token's 16-bit status word as 16 characters "0"/"1", bit 15 first: out needs 17. */
OX_API int OX_GetCurStatus(char *out);

/* Sends a secure command prepared by the caller (hex text of any length). */
OX_API int OX_ClientExeSafeCmd(const char *command);

/* Sends the 16-byte challenge `random` (exactly 32 hex digits) and fetches the token's
 * answer into out, as OX_GetExeResult does. */
OX_API int OX_ClientGenerateInsideAuth(const char *random, char *out);

/* Sends key update data prepared by the caller (at most 512 hex digits). */
OX_API int OX_ClientUpdateKey(const char *data);

/* Mode 0 encrypts the characters of text; any other mode decrypts text given as hex
 * and strips the padding. *result receives a new text (hex after encryption, plain
 * after decryption) to be released with OX_FreeMemory. */
OX_API int OX_DataEnDecrypt(int mode, const char *text, char **result);

/* Pads length bytes of data to a multiple of 16 and runs them through the token in
 * mode `mode`; mode 1 strips the padding from the result. out needs the padded length
 * (length rounded up to a multiple of 16); *out_length receives the count written. */
OX_API int OX_DataEnDecryptEx(int mode, const unsigned char *data, unsigned int length,
                       unsigned char *out, unsigned int *out_length);

#ifdef __cplusplus
} /* extern "C" */

/* Fetches the token's pending result as hex into out, which must hold the whole
 * result: 2 bytes of text per byte the token holds, and the NUL. */
OX_API int OX_GetExeResult(char *out);
#endif

#endif /* OVIXBASE_H */
