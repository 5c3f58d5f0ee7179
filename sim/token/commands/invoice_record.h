// The invoice record as the token stores it and queries return it, and the keys that
// name invoices: the issued key an invoice carries and the shorter key requests give.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/invoice_type.h"

namespace ovix::sim::token {

enum InvoiceFlag : std::uint8_t { kVoided = 0x01, kSigned = 0x02, kUploaded = 0x04 };

// The kind of a number voided before any invoice was made out on it. Make-out refuses it.
inline constexpr std::uint8_t kBlankKind = 2;
inline constexpr std::size_t kIssueTimeLength = 7;
inline constexpr std::size_t kIssueDateLength = 4;

// A key part as an invoice carries it: followed by zero bytes up to its issued length.
Bytes IssuedPart(ByteView key_part, std::size_t issued_length);
// The issued key, both parts issued, that a request's key (K1 + K2 bytes) names.
Bytes IssuedKeyOf(ByteView request_key, const TypeParameters& parameters);

struct InvoiceContent {
  std::uint8_t type = 0;
  std::uint8_t kind = 0;
  ByteView issue_time;
  ByteView issued_key;
  ByteView identity;
  ByteView makeout_record;  // empty for a blank number
  ByteView numeric_code;
  ByteView cipher_source;
};

// A fresh record: nothing voided, signed or uploaded, no extension.
Bytes BuildInvoiceRecord(const InvoiceContent& content);

// Whether a stored record holds its fixed part and agrees with its own body and trailer
// lengths: everything below reads it by them.
bool FitsItsLengths(ByteView record);

std::uint8_t FlagsOf(ByteView record);
std::uint8_t KindOf(ByteView record);
ByteView IssueTimeOf(ByteView record);

// A request's issue date: zero bytes for any day, else a valid date.
bool IsRequestDate(ByteView date);
// Whether the record was issued on a request's date.
bool IssuedOn(ByteView record, ByteView request_date);

void MarkVoided(Bytes& record, ByteView void_time);
void MarkFlag(Bytes& record, InvoiceFlag flag);
// The trailer becomes "MI" and `text` as the extension; `text` is printable and short
// enough for an extension of at most 508 bytes.
void SetExtension(Bytes& record, ByteView text);

}  // namespace ovix::sim::token
