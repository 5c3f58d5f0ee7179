#include "iscsi/connection.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "iscsi/logical_unit.h"
#include "iscsi/negotiation.h"

namespace ovix::sim::iscsi {
namespace {

// How many commands the initiator may have outstanding ahead of the one expected.
constexpr std::uint32_t kCommandWindow = 32;

// The most a command may write: the whole small disk, more than any token command takes.
constexpr std::uint32_t kMaxWrite = kBlockCount * kBlockSize;

constexpr std::uint8_t kFullFeaturePhase = 3;
constexpr std::uint8_t kContinueBit = 0x40;

enum LoginStatus : std::uint16_t {
  kLoginSuccess = 0x0000,
  kInitiatorError = 0x0200,
  kAuthenticationFailure = 0x0201,
  kTargetNotFound = 0x0203,
  kMissingParameter = 0x0207,
};

enum TaskFunction : std::uint8_t {
  kAbortTask = 1,
  kAbortTaskSet = 2,
  kClearTaskSet = 4,
  kLogicalUnitReset = 5,
  kTargetWarmReset = 6,
  kTargetColdReset = 7,
  kTaskReassign = 8,
};

enum TaskResponse : std::uint8_t {
  kFunctionComplete = 0,
  kReassignmentNotSupported = 4,
  kFunctionNotSupported = 5,
};

// What a write's data phase came to.
enum class DataPhase { kComplete, kAborted, kBroken };

std::atomic<std::uint16_t> next_session_handle{1};

class Connection {
 public:
  Connection(PduLink& link, const TargetList& targets, StateStore& store, DiskImages& images, CdbLog& cdb_log)
      : link_(link), targets_(targets), store_(store), images_(images), cdb_log_(cdb_log) {}

  void Run() {
    if (!LogIn()) return;
    while (std::optional<Pdu> pdu = link_.Receive()) {
      if (!Answer(*pdu)) return;
    }
  }

 private:
  // Each login request is answered; true once the session is in full feature phase.
  bool LogIn() {
    std::optional<Pdu> request = link_.Receive();
    if (!request || request->opcode() != kLoginRequest) return false;
    status_number_ = request->Field(28);
    for (;;) {
      std::optional<TextKeys> offered = ParseTextKeys(request->data);
      std::uint8_t flags = request->header[1];
      bool transit = (flags & 0x80) != 0;
      std::uint8_t current = (flags >> 2) & 3;
      std::uint8_t next = flags & 3;
      // Only the security and operational stages are negotiated, and a stage goes forward.
      bool stages_valid = current <= 1 && (!transit || (next > current && next != 2));
      if (!offered || (flags & kContinueBit) != 0 || !stages_valid) return RefuseLogin(*request, kInitiatorError);
      expected_command_ = request->Field(24);
      TextKeys answer = Negotiate(*offered, terms_);
      if (terms_.authentication_refused) return RefuseLogin(*request, kAuthenticationFailure);
      if (!terms_.discovery) {
        if (terms_.target_name.empty()) return RefuseLogin(*request, kMissingParameter);
        std::optional<std::string> disk = targets_.DiskOf(terms_.target_name);
        if (!disk) return RefuseLogin(*request, kTargetNotFound);
        if (!unit_) {
          disk_ = *disk;
          unit_ = std::make_unique<LogicalUnit>(store_, *disk, images_);
          answer.emplace_back("TargetPortalGroupTag", "1");
        }
      }
      bool full_feature = transit && next == kFullFeaturePhase;
      Pdu response = Reply(kLoginResponse, static_cast<std::uint8_t>((flags & 0x80) | current << 2 | (transit ? next : 0)),
                           request->task_tag());
      std::copy(request->header.begin() + 8, request->header.begin() + 14, response.header.begin() + 8);
      if (full_feature) {
        std::uint16_t handle = next_session_handle.fetch_add(1);
        response.header[14] = static_cast<std::uint8_t>(handle >> 8);
        response.header[15] = static_cast<std::uint8_t>(handle);
      }
      response.data = EncodeTextKeys(answer);
      if (!Send(response, true)) return false;
      if (full_feature) return true;
      request = link_.Receive();
      if (!request || request->opcode() != kLoginRequest) return false;
    }
  }

  bool RefuseLogin(const Pdu& request, std::uint16_t status) {
    Pdu response = Reply(kLoginResponse, 0, request.task_tag());
    std::copy(request.header.begin() + 8, request.header.begin() + 14, response.header.begin() + 8);
    response.header[36] = static_cast<std::uint8_t>(status >> 8);
    response.header[37] = static_cast<std::uint8_t>(status);
    Send(response, true);
    return false;
  }

  // Every PDU but Data-Out carries its command number.
  void Count(const Pdu& request) {
    if (!request.immediate() && request.opcode() != kDataOut) expected_command_ = request.Field(24) + 1;
  }

  // False when the connection ends.
  bool Answer(const Pdu& request) {
    Count(request);
    switch (request.opcode()) {
      case kNopOut:
        return NopIn(request);
      case kTaskManagementRequest:
        return TaskManagement(request);
      case kTextRequest:
        return TextResponse(request);
      case kLogoutRequest:
        Send(Reply(kLogoutResponse, 0x80, request.task_tag()), true);
        return false;
      case kScsiCommand:
        return unit_ && Command(request);
      default:
        return false;
    }
  }

  bool NopIn(const Pdu& request) {
    // A NOP-Out without a task tag asks for nothing.
    if (request.task_tag() == kNoTag) return true;
    Pdu response = Reply(kNopIn, 0x80, request.task_tag());
    std::copy(request.header.begin() + 8, request.header.begin() + 16, response.header.begin() + 8);
    response.SetField(20, kNoTag);
    response.data.assign(request.data.begin(),
                         request.data.begin() + std::min<std::size_t>(request.data.size(), terms_.initiator_max_data));
    return Send(response, true);
  }

  // Every command is answered before the next PDU is read, so a task named here has ended
  // or, during a write's data phase, is the write, which the caller abandons: a function
  // that ends tasks has nothing left to do and is complete.
  bool TaskManagement(const Pdu& request) {
    std::uint8_t function = request.header[1] & 0x7F;
    std::uint8_t answer = kFunctionNotSupported;
    if (function >= kAbortTask && function <= kTargetColdReset) answer = kFunctionComplete;
    if (function == kTaskReassign) answer = kReassignmentNotSupported;
    Pdu response = Reply(kTaskManagementResponse, 0x80, request.task_tag());
    response.header[2] = answer;
    return Send(response, true) && function != kTargetColdReset;
  }

  // Whether a task management request ends the write of `task_tag`.
  static bool EndsTheWrite(const Pdu& request, std::uint32_t task_tag) {
    std::uint8_t function = request.header[1] & 0x7F;
    if (function == kAbortTask) return request.Field(20) == task_tag;
    return function == kAbortTaskSet || function == kClearTaskSet || function == kLogicalUnitReset ||
           function == kTargetWarmReset;
  }

  bool TextResponse(const Pdu& request) {
    std::optional<TextKeys> keys = ParseTextKeys(request.data);
    if (!keys || (request.header[1] & kContinueBit) != 0) return false;
    TextKeys answer;
    for (const auto& [key, value] : *keys) {
      if (key != "SendTargets") {
        answer.emplace_back(key, "NotUnderstood");
        continue;
      }
      for (const std::string& disk : targets_.disks) {
        std::string name = TargetList::NameOf(disk);
        if (value != "All" && value != name && !(value.empty() && unit_ && name == terms_.target_name)) continue;
        answer.emplace_back("TargetName", name);
        answer.emplace_back("TargetAddress", targets_.portal);
      }
    }
    Pdu response = Reply(kTextResponse, 0x80, request.task_tag());
    response.SetField(20, kNoTag);
    response.data = EncodeTextKeys(answer);
    if (response.data.size() > terms_.initiator_max_data) return false;
    return Send(response, true);
  }

  bool Command(const Pdu& request) {
    std::uint8_t flags = request.header[1];
    bool reads = (flags & 0x40) != 0;
    bool writes = (flags & 0x20) != 0;
    std::uint32_t expected = request.Field(20);
    ByteView cdb = ByteView(request.header).subspan(32, 16);
    cdb_log_.Record(disk_, cdb);
    if ((reads && writes) || (writes && expected > kMaxWrite)) return false;
    Bytes data_out;
    if (writes) {
      DataPhase phase = ReceiveData(request, expected, data_out);
      if (phase != DataPhase::kComplete) return phase == DataPhase::kAborted;
    }
    ScsiReply reply = unit_->Execute(cdb, reads, data_out, reads ? expected : 0);
    std::size_t sent = reads ? std::min<std::size_t>(reply.data.size(), expected) : 0;
    std::uint32_t data_pdus = 0;
    for (std::size_t offset = 0; offset < sent; ++data_pdus) {
      std::size_t length = std::min<std::size_t>(sent - offset, terms_.initiator_max_data);
      Pdu data_in = Reply(kDataIn, offset + length == sent ? 0x80 : 0, request.task_tag());
      std::copy(request.header.begin() + 8, request.header.begin() + 16, data_in.header.begin() + 8);
      data_in.SetField(20, kNoTag);
      data_in.SetField(36, data_pdus);
      data_in.SetField(40, static_cast<std::uint32_t>(offset));
      data_in.data.assign(reply.data.begin() + static_cast<std::ptrdiff_t>(offset),
                          reply.data.begin() + static_cast<std::ptrdiff_t>(offset + length));
      if (!Send(data_in, false)) return false;
      offset += length;
    }
    Pdu response = Reply(kScsiResponse, 0x80, request.task_tag());
    response.header[3] = reply.status;
    std::size_t produced = reads ? reply.data.size() : data_out.size();
    if (produced < expected) {
      response.header[1] |= 0x02;
      response.SetField(44, static_cast<std::uint32_t>(expected - produced));
    } else if (produced > expected) {
      response.header[1] |= 0x04;
      response.SetField(44, static_cast<std::uint32_t>(std::min<std::size_t>(produced - expected, UINT32_MAX)));
    }
    response.SetField(36, data_pdus);
    if (!reply.sense.empty()) {
      AppendBigEndian(response.data, reply.sense.size(), 2);
      Append(response.data, reply.sense);
    }
    return Send(response, true);
  }

  // The write's data, asked for burst by burst. An initiator's NOP-Out is answered on the
  // way; a task management request is answered, and ends the write unanswered when it
  // names it.
  DataPhase ReceiveData(const Pdu& command, std::uint32_t expected, Bytes& data) {
    data.reserve(expected);
    for (std::uint32_t burst = 0; data.size() < expected; ++burst) {
      std::uint32_t offset = static_cast<std::uint32_t>(data.size());
      std::uint32_t length = std::min(expected - offset, terms_.max_burst);
      Pdu ready = Reply(kReadyToTransfer, 0x80, command.task_tag());
      std::copy(command.header.begin() + 8, command.header.begin() + 16, ready.header.begin() + 8);
      ready.SetField(20, burst);
      ready.SetField(36, burst);
      ready.SetField(40, offset);
      ready.SetField(44, length);
      if (!Send(ready, false)) return DataPhase::kBroken;
      for (bool last = false; !last;) {
        std::optional<Pdu> part = link_.Receive();
        if (!part) return DataPhase::kBroken;
        Count(*part);
        if (part->opcode() == kNopOut) {
          if (!NopIn(*part)) return DataPhase::kBroken;
          continue;
        }
        if (part->opcode() == kTaskManagementRequest) {
          if (!TaskManagement(*part)) return DataPhase::kBroken;
          if (EndsTheWrite(*part, command.task_tag())) return DataPhase::kAborted;
          continue;
        }
        if (part->opcode() != kDataOut || part->task_tag() != command.task_tag() || part->Field(20) != burst ||
            part->Field(40) != data.size() || part->data.size() > offset + length - data.size()) {
          return DataPhase::kBroken;
        }
        Append(data, part->data);
        last = part->final();
      }
      if (data.size() != offset + length) return DataPhase::kBroken;
    }
    return DataPhase::kComplete;
  }

  // Stamps the sequence numbers every response carries; `counted` for a status.
  bool Send(Pdu& pdu, bool counted) {
    pdu.SetField(24, counted ? status_number_++ : status_number_);
    pdu.SetField(28, expected_command_);
    pdu.SetField(32, expected_command_ + kCommandWindow - 1);
    return link_.Send(pdu);
  }
  bool Send(Pdu&& pdu, bool counted) { return Send(pdu, counted); }

  PduLink& link_;
  const TargetList& targets_;
  StateStore& store_;
  DiskImages& images_;
  CdbLog& cdb_log_;
  SessionTerms terms_;
  std::string disk_;
  std::unique_ptr<LogicalUnit> unit_;
  std::uint32_t status_number_ = 0;
  std::uint32_t expected_command_ = 0;
};

}  // namespace

void Converse(PduLink& link, const TargetList& targets, StateStore& store, DiskImages& images, CdbLog& cdb_log) {
  Connection(link, targets, store, images, cdb_log).Run();
}

}  // namespace ovix::sim::iscsi
