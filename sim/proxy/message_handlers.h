// The handlers of the eleven messages. Each runs on a request whose values have their
// forms and whose disk is provisioned, and reaches the shared state only through the
// store, one transaction for each change.
#pragma once

#include "proxy/reply.h"
#include "proxy/service_records.h"

namespace ovix::sim::proxy {

// authentication_messages.cpp
Answer RequestInternalAuthentication(const MessageContext& context);
Answer InternalAuthentication(const MessageContext& context);
Answer ExternalAuthentication(const MessageContext& context);

// cryptography_messages.cpp
Answer SecureCommand(const MessageContext& context);
Answer DataEncryption(const MessageContext& context);
Answer DataDecryption(const MessageContext& context);
Answer KeyUpdate(const MessageContext& context);

// scan_messages.cpp
Answer LongCodeScan(const MessageContext& context);
Answer ShortCodeScan(const MessageContext& context);

// disk_state_messages.cpp
Answer QueryDiskState(const MessageContext& context);
Answer DiskStateChange(const MessageContext& context);

}  // namespace ovix::sim::proxy
