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
 * However many exchanges with the token a call makes, they all run against one
 * deadline: the token's command time-out of 600 s from the start of the call. An
 * exchange still running then fails with last error 3, and the call sends the token
 * nothing more.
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

/* Sets the token's clock. Type 0: text is a prepared secure command as hex (at most
 * 2048 digits); 1: text is the 14 digits YYYYMMDDhhmmss, encrypted by the proxy and run
 * as a secure command; 2: text is the plain command data as hex (at most 2048 digits);
 * 3: the 14 digits encrypted by the proxy under fresh random bytes, sent plain. Any
 * other type is -3; a proxy failure is -4. */
OX_API int OX_SetClock(int type, const char *text);

/* Makes out an invoice: record is the invoice record as hex (at least 280 digits, else
 * -3), kind (low byte) its kind. out gets, as the selected invoice type has them, the
 * numeric code text, the cipher text, and the key parts and issue time as hex: at most
 * 2055 characters with the NUL. A selected type whose sizes leave a code no room (a
 * numeric code without units, a cipher block shorter than its source + 7), or whose
 * issue result would pass 1023 hex digits, is -3 before anything is sent. A result of the token that does not fit the type is -1 with last
 * error F103, and out is then left as it was; the result is read no further than the
 * type's length. */
OX_API int OX_MakeoutInvo(int kind, const char *record, char *out);

/* Queries the token about invoices. mode (low byte) 0, 1, 16 and 33 send the request
 * (hex, at most 512 digits) of the selected type's key length + 4, 8, the key length and
 * 4 bytes; 32, 48 to 52, 64 and 65 send none; any other mode, or a request of the wrong
 * length, is -3. qualifier (low byte) goes to the token with it. Modes 0, 1 and 33 give
 * the stored invoices in their text form (33 followed by its range tail as hex), the
 * others the token's reply as hex. On success *out is a new text that the caller
 * releases with OX_FreeMemory; an incomplete record is -1 with last error F103. Modes 0,
 * 1 and 33 refuse with -3 a selected type whose sizes leave its codes no room, as
 * OX_MakeoutInvo does. */
OX_API int OX_QueryInvo(int mode, const char *request, int qualifier, char **out);

/* Voids an invoice: request is exactly 2 digits per byte of the selected invoice type's
 * key, plus 60 (60 before any selection); anything else is -3. */
OX_API int OX_BlankoutInvo(const char *request);

/* Has the token sign data. Mode 0 (low byte): text is the data as hex, of any length.
 * Mode 1: text is the selected type's invoice key and 4 more bytes as hex, then at most
 * 478 - (key bytes + 4) characters of free text, sent as they are; a text that does not
 * fit is -3. Any other mode is -3. */
OX_API int OX_SignInvo(int mode, const char *text);

/* The write modes of the operations below that take a mode: 0, text is a secure command
 * the caller prepared, as hex; 1, text is encrypted by the proxy and run as a secure
 * command behind a data package; 2, text is the plain data of the operation's own
 * command, as hex; 3, text is encrypted by the proxy for that command. A proxy failure
 * is -4, and nothing then reaches the token. */

/* Updates an invoice type in the write modes above. first and second (low bytes) travel
 * in bytes 2 and 3 of the update command's block and in the package; a non-zero second
 * means an update without data. Modes 0 and 2 take only second 0 and a text of at most
 * 131072 characters. Modes 1 and 3 with second 0 need a non-empty text, and a
 * ciphertext longer than 65535 characters is -4 with last error 80020009; with a
 * non-zero second they ask the proxy for nothing. Any other mode does nothing and
 * returns 0. Selects nothing: select the type again to use its new record. */
OX_API int OX_UpdateInvoType(int mode, int first, int second, const char *text);

/* What the token knows of its invoice types (at most 256 bytes) as hex: out must hold
 * 513 characters. */
OX_API int OX_QueryInvoType(char *out);

/* Selects invoice type `type` (low byte) and reads its type record (at most 4096 bytes)
 * as hex into out, which must hold 8193 characters. The record's entries set the sizes
 * that the invoicing, section and upload operations use; only its first 30 entries
 * count. A record not exactly as long as its head says, or with fewer than seven
 * entries, is -1 with last error F103, after out and the sizes were set. The type stays
 * selected when only the record read failed. */
OX_API int OX_SelectInvoType(int type, char *out);

/* Stores an invoice section in the write modes above; text is at most 16384 characters.
 * The section command carries flag (low byte) in modes 2 and 3. In mode 3 flag also
 * chooses the encryption: 0 as usual, 1 under 16 fresh random bytes from the token, any
 * other value none, and the command then goes without data. A ciphertext longer than
 * 8191 characters is -4 with last error 80020009. Any other mode does nothing and
 * returns 0. */
OX_API int OX_WriteInvoSection(int mode, int flag, const char *text);

/* The invoice sections of kind 0, 1 or 2 (low byte; any other kind is -3) as hex: out
 * must hold 131073 characters. */
OX_API int OX_QueryInvoSection(int kind, char *out);

/* Deletes unused invoice sections in the write modes above. Kind 0 (low byte) names one
 * section by its invoice key: text must then be exactly two digits per byte of the
 * selected invoice type's key, in every mode. Modes 0 and 2 send text (at most 8192
 * digits) as it is; modes 1 and 3 have the proxy encrypt the selector instead: for kind
 * 0 the key's length and the key, for kind 1 the sections the token designates itself,
 * for any other kind nothing (mode 3 then sends no data). A ciphertext longer than 4095
 * characters is -4 with last error 80020009. Any other mode is -3. */
OX_API int OX_DeleteUnusedInvoSection(int mode, int kind, const char *text);

/* Writes management data in the write modes above; text is at most 131072 characters.
 * A ciphertext longer than 65535 characters is -4 with last error 80020009. Any other
 * mode is -3. */
OX_API int OX_WriteManageData(int mode, const char *text);

/* Sends management data in the write modes above. Modes 0 and 2 use first alone (at
 * most 16384 digits). Modes 1 and 3 have the proxy encrypt first, then second, and send
 * the two ciphertexts one after the other; there the texts together hold at most 8192
 * bytes ((length + 1) / 2 each), and a ciphertext longer than 8191 characters is -4 with
 * last error 80020009. Both texts must be given. Any other mode does nothing and
 * returns 0. */
OX_API int OX_SendManageData(int mode, const char *first, const char *second);

/* The management data that selector (low byte) names, as hex; 0xC0 names the record of
 * the selected invoice type. out must hold 131073 characters. */
OX_API int OX_ReadManageData(int selector, char *out);

/* The last declaration date: for kind 0 (low byte) the token's first 4 bytes, as 8
 * digits (e.g. 20200413), for any other kind its first 7 bytes, as 14 digits; bytes the
 * token did not send read as 00. out must hold 15 characters. */
OX_API int OX_ReadLastDeclareDate(int kind, char *out);

/* The token's summary (at most 256 bytes) as hex: out must hold 513 characters. */
OX_API int OX_QuerySummary(char *out);

/* Writes upload information; kind (low byte used) travels with it. Kind 0: text is the
 * data as hex, of any length; 1: the same, exactly 4 digits for each byte of the two
 * invoice keys of the type selected last, plus 16 (16 alone before any selection); 64:
 * text is encrypted by the proxy, whose returned text may have at most 65535
 * characters. Any other kind is -3; a proxy failure is -4, and nothing then reaches
 * the token. */
OX_API int OX_UpdateUploadInfo(int kind, const char *text);

/* Writes stock information in write mode `mode` (low byte used): text at most 8192
 * characters, the proxy's returned text at most 4095. Any other mode is -3. */
OX_API int OX_UpdateStockInfo(int mode, const char *text);

/* Writes an item of common data: text is the item's key as 24 hex digits followed by
 * its content, whose characters are sent as they are. A shorter text is -3. */
OX_API int OX_WriteCommonData(const char *text);

/* The index of the common data as hex. out must hold the whole index, 2 characters per
 * byte and the NUL: at most 1310982145 characters (one read delivers at most 10002
 * parts of 65536 bytes). */
OX_API int OX_ReadCommonDataIndex(char *out);

/* The item of common data named by key (exactly 24 hex digits) as text: its bytes up
 * to the first zero byte. out must hold that text and the NUL: at most 655491073
 * characters. */
OX_API int OX_ReadCommonData(const char *key, char *out);

/* Sends a secure command prepared by the caller (hex text of any length). */
OX_API int OX_ClientExeSafeCmd(const char *command);

/* Sends the 16-byte challenge `random` (exactly 32 hex digits) and fetches the token's
 * answer, at most 16 bytes, as hex into out, which must hold 33 characters. A longer
 * answer is -1 with last error F103 and is read no further. */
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

/* MD5 of text (mode 0; must not be empty) or of the content of the file named by
 * text (any other mode; up to its first zero byte), Latin letters upper-cased first.
 * out needs 33 characters: 32 upper-case digits. -3 for an empty text or a file that
 * cannot be opened. */
OX_API int OX_MD5(int mode, const char *text, char *out);

/* In the conversions below a null input text counts as an empty one. */

/* The bytes of text as lower-case hex, continued with "2020..." (hex blanks) and cut to
 * exactly `width` characters. out needs width + 1 characters. Returns width. */
OX_API int OX_Asc2Hex(const char *text, unsigned int width, char *out);

/* The bytes of a hex text, trailing blanks dropped (the first byte is always kept).
 * out needs (digits + 1) / 2 + 1 characters. Returns the result's length minus 1. */
OX_API int OX_Hex2Asc(const char *hex, char *out);

/* A signed 64-bit decimal text as lower-case hex (two's complement when negative),
 * padded with "0" to `width`. out needs max(16, width) + 1 characters. */
OX_API int OX_Int2Hex(const char *decimal, unsigned int width, char *out);

/* The value of a hex text (its last 16 digits) in decimal. out needs 21 characters.
 * Returns out. */
OX_API char *OX_Hex2Int(const char *hex, char *out);

#ifdef __cplusplus
} /* extern "C" */

/* The functions below have C++ linkage: callers bind to them with exactly these
 * parameter types. Every proxy function returns -4 with the proxy's result in the last
 * error when a request fails; an out text that a reply would make longer than the size
 * stated is refused the same way, with last error 80020009. A disk number is 12
 * decimal digits unless a function says otherwise. */

/* Fetches the token's pending result as hex into out, which must hold the whole
 * result, 2 characters per byte the token holds and the NUL: at most 1310982145
 * characters (one read delivers at most 10002 parts of 65536 bytes). */
OX_API int OX_GetExeResult(char *out);

/* Runs a secure command: the proxy transforms the package for this token (fresh random
 * bytes each time), and the transformed package, laid out in exactly package_length
 * bytes, goes to the token followed by the data_length bytes of data, with p1. Lengths
 * above 2^32 - 1 are -3; a proxy failure is -4. */
OX_API int OX_ExeSafeCmd(unsigned char *package, unsigned long package_length, unsigned char *data,
                         unsigned long data_length, unsigned char p1);

/* Renews the key named by key_id (4 characters; "0000" renews the whole list in its
 * fixed order) through the proxy, with factor (at most 20 characters) as its
 * diversification factor. -3 for other lengths; a proxy failure is -4, and then nothing
 * reaches the token. */
OX_API int OX_UpdateKey(char *key_id, char *factor);

/* Unlocks a blocked PIN: the proxy encrypts the disk number, and the result runs as a
 * secure command. -4 when the proxy fails. */
OX_API int OX_UnlockPIN();

/* Has the token delete data. Mode 0: text is a secure command the caller prepared, as
 * hex (at most 2048 digits); 1: a data package over no data, run as a secure command
 * (text is not used and may be NULL). Any other mode is -3. */
OX_API int OX_DeleteData(unsigned char mode, char *text);

/* The proxy's IPv4 address (dotted decimal), port and request path, each text at most
 * 255 characters: a longer one leaves no proxy set, so that requests fail to connect
 * rather than reach a cut-down address. Drops any connection. */
OX_API void OX_SetAddr(char *address, int port, char *path);

/* Closes the proxy connection and clears the last error. */
OX_API void OX_DisconnectProxy();

/* The token authenticates the proxy with key type `key_type`. */
OX_API int OX_CheckProxy(unsigned char key_type);

/* The proxy authenticates the token; out (1024 characters) receives its result. The
 * token's answer to the proxy's challenge is at most 16 bytes: a longer one is -1 with
 * last error F103, is read no further and does not reach the proxy. */
OX_API int OX_CheckDisk(char *out);

/* A random challenge from the proxy for `disk`; out needs 1024 characters. */
OX_API int OX_NetRequestInsideAuth(char *disk, char *out);

/* Has the proxy check the token's answer (random and encrypted: 32 characters each);
 * out needs 1024 characters. */
OX_API int OX_NetCheckInsideAuth(char *disk, char *random, char *encrypted, char *out);

/* The nine key updates for `disk` (random: 32 characters); out needs 2296 characters
 * (nine results of at most 255). */
OX_API int OX_NetIssueUpdateKey(char *disk, char *factor, char *random, char *out);

/* Management data encrypted by the proxy; out needs 2 x strlen(data) + 64 characters. */
OX_API int OX_NetGenerateManageMw(char *disk, char *data, char *out);

/* A management package of kind `kind` authorised by the proxy, followed by the encrypted
 * data (factor: 32 characters). out needs 6144 characters. */
OX_API int OX_NetGenerateManageSafeMw(unsigned char kind, char *disk, char *data, char *factor,
                                      char *out);

/* The same for an invoice type update; with `second` not 0 no data is encrypted. out
 * needs 6144 characters. */
OX_API int OX_NetGenerateUpdateInvoTypeMw(unsigned char first, unsigned char second,
                                          unsigned char kind, char *disk, char *data,
                                          char *factor, char *out);

/* The disk state kept by the proxy; out needs 1024 characters. */
OX_API int OX_QueryState(char *disk, char *out);

/* Sets the disk state (0 to 3) kept by the proxy; out needs 1024 characters. */
OX_API int OX_ChangeState(char *disk, unsigned char state, char *out);

/* Encryption and decryption by the proxy under key `key_id` (4 characters) for `disk`
 * (12 characters); factor may be empty. out needs 2 x strlen(data) + 64 characters. */
OX_API int OX_DataEncrypt(char *key_id, char *disk, char *data, char *factor, char *out);
OX_API int OX_DataDecrypt(char *key_id, char *disk, char *data, char *factor, char *out);

/* Checks the closing checksum of a long scan code of kind 4, 7, 26 or 28 (112
 * characters) or 5 (190): 0 when it matches, 2 when not, -3 for a wrong length. */
OX_API int OX_CheckHYM(unsigned char kind, char *code);

/* The one-digit check of text (a null text counts as empty), as a lower-case hex
 * digit; out needs 2 characters. */
OX_API int OX_GetPlainCheck(char *text, char *out);

/* Has the proxy authenticate a scanned long code and unmasks its answer. code is
 * normalised in place; layout is 6 to 256 hex digits. out needs 2305 characters. */
OX_API int OX_RestoreHYM(char *disk, char *date, char *taxpayer_id, char *tax_office, char *code,
                         char *layout, char *disk_state, char *out);

/* Has the proxy verify a short check code against the invoice's plain text (at most 2015
 * characters). out needs 2305 characters. */
OX_API int OX_VerifyJYM(char *disk, char *date, char *taxpayer_id, char *tax_office, char *plain,
                        char *check_code, char *out);
#endif

#endif /* OVIXBASE_H */
