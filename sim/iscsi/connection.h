// One initiator connection, from its login to its logout: the login phase, then a session
// of its own with one target's LUN 0, or a discovery session.
#pragma once

#include "iscsi/cdb_log.h"
#include "iscsi/disk_images.h"
#include "iscsi/pdu_link.h"
#include "iscsi/target_list.h"
#include "state/state_store.h"

namespace ovix::sim::iscsi {

// Returns when the connection ends: logout, the peer gone, or a PDU that breaks the
// protocol, which ends this connection and nothing else.
void Converse(PduLink& link, const TargetList& targets, StateStore& store, DiskImages& images, CdbLog& cdb_log);

}  // namespace ovix::sim::iscsi
