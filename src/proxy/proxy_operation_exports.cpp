/*
 * Exposes the proxy operations as plain functions that take C strings and write their text into a
 * buffer of the caller's. Each body runs inside a guard whose return value becomes the function's
 * result. Pointers are tested for null first, then the output buffer is wrapped together with its
 * size, and only then is the operation called; lengths and formats are left to the operation. The
 * caller passes no buffer size, so the size named in each function is what its buffer has to
 * provide.
 */
#include <algorithm>
#include <cstring>

#include "device/device_export.h"
#include "ovixbase.h"
#include "proxy/proxy_operations.h"
#include "proxy/scan_code_authentication.h"

using namespace ovix;

namespace {

// An empty string counts as present. The test has to come before the operations are called,
// because a std::string_view cannot be built from a null pointer.
bool Present(std::initializer_list<const char*> texts) {
  return std::all_of(texts.begin(), texts.end(), [](const char* text) { return text != nullptr; });
}

}  // namespace

int OX_NetRequestInsideAuth(char* disk, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, out})) return kBadArgument;
    CallerText result(out, kShortResultSize);
    return NetRequestInsideAuth(disk, result);
  });
}

int OX_NetCheckInsideAuth(char* disk, char* random, char* encrypted, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, random, encrypted, out})) return kBadArgument;
    CallerText result(out, kShortResultSize);
    return NetCheckInsideAuth(disk, random, encrypted, result);
  });
}

// One call returns the updates for every key identifier joined together, hence a buffer size of
// its own.
int OX_NetIssueUpdateKey(char* disk, char* factor, char* random, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, factor, random, out})) return kBadArgument;
    CallerText result(out, kKeyUpdatesSize);
    return NetIssueUpdateKey(disk, factor, random, result);
  });
}

int OX_NetGenerateManageMw(char* disk, char* data, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, data, out})) return kBadArgument;
    // The size depends on the data, so it can be worked out only after `data` is known not to be
    // null.
    CallerText result(out, DataResultSize(data));
    return NetGenerateManageMw(disk, data, result);
  });
}

int OX_NetGenerateManageSafeMw(unsigned char kind, char* disk, char* data, char* factor, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, data, factor, out})) return kBadArgument;
    // A fixed size, unlike the plain ciphertext above: the result is the authorised package
    // followed by the ciphertext, and the operation limits the ciphertext's length.
    CallerText result(out, kManagementCiphertextSize);
    return NetGenerateManageSafeMw(kind, disk, data, factor, result);
  });
}

int OX_NetGenerateUpdateInvoTypeMw(unsigned char first, unsigned char second, unsigned char kind,
                                   char* disk, char* data, char* factor, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, data, factor, out})) return kBadArgument;
    CallerText result(out, kManagementCiphertextSize);
    return NetGenerateUpdateInvoTypeMw(first, second, kind, disk, data, factor, result);
  });
}

int OX_QueryState(char* disk, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, out})) return kBadArgument;
    CallerText result(out, kShortResultSize);
    return QueryState(disk, result);
  });
}

// Any byte value passes here; ChangeState turns down those above its highest state.
int OX_ChangeState(char* disk, unsigned char state, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, out})) return kBadArgument;
    CallerText result(out, kShortResultSize);
    return ChangeState(disk, state, result);
  });
}

int OX_DataEncrypt(char* key_id, char* disk, char* data, char* factor, char* out) {
  return GuardedExport([&] {
    if (!Present({key_id, disk, data, factor, out})) return kBadArgument;
    CallerText result(out, DataResultSize(data));
    return DataEncrypt(key_id, disk, data, factor, result);
  });
}

int OX_DataDecrypt(char* key_id, char* disk, char* data, char* factor, char* out) {
  return GuardedExport([&] {
    if (!Present({key_id, disk, data, factor, out})) return kBadArgument;
    CallerText result(out, DataResultSize(data));
    return DataDecrypt(key_id, disk, data, factor, result);
  });
}

// Uses the device guard because the operation works with the token as well as the proxy. There is
// no output text, so the return value is the whole answer.
int OX_CheckProxy(unsigned char key_type) {
  return DeviceExport([&] { return CheckProxy(key_type); });
}

int OX_CheckDisk(char* out) {
  return DeviceExport([&] {
    // Tested inside the guard, so that a null buffer is reported the same way as any other result.
    if (out == nullptr) return kBadArgument;
    CallerText result(out, kShortResultSize);
    return CheckDisk(result);
  });
}

int OX_RestoreHYM(char* disk, char* date, char* taxpayer_id, char* tax_office, char* code, char* layout,
                  char* disk_state, char* out) {
  return GuardedExport([&] {
    if (!Present({disk, date, taxpayer_id, tax_office, code, layout, disk_state, out})) return kBadArgument;
    CallerText result(out, kScanResultSize);
    // The span covers the caller's own characters without the terminating NUL: a code of 20
    // characters gives a span of 20. Taking its length is possible only because `code` has passed
    // the null test.
    return RestoreHym({disk, date, taxpayer_id, tax_office}, std::span(code, std::strlen(code)), layout,
                      disk_state, result);
  });
}

int OX_VerifyJYM(char* disk, char* date, char* taxpayer_id, char* tax_office, char* plain, char* check_code,
                 char* out) {
  return GuardedExport([&] {
    if (!Present({disk, date, taxpayer_id, tax_office, plain, check_code, out})) return kBadArgument;
    CallerText result(out, kScanResultSize);
    return VerifyJym({disk, date, taxpayer_id, tax_office}, plain, check_code, result);
  });
}
