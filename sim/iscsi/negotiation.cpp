#include "iscsi/negotiation.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "iscsi/pdu.h"

namespace ovix::sim::iscsi {
namespace {

std::uint32_t Number(std::string_view text, std::uint32_t otherwise) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : otherwise;
}

bool Lists(std::string_view values, std::string_view wanted) {
  while (!values.empty()) {
    std::size_t comma = values.find(',');
    if (values.substr(0, comma) == wanted) return true;
    if (comma == std::string_view::npos) break;
    values.remove_prefix(comma + 1);
  }
  return false;
}

// The keys whose answer does not depend on what was offered.
const std::map<std::string_view, std::string_view>& FixedAnswers() {
  static const std::map<std::string_view, std::string_view> answers{
      {"HeaderDigest", "None"},        {"DataDigest", "None"},         {"MaxConnections", "1"},
      {"InitialR2T", "Yes"},           {"ImmediateData", "No"},        {"MaxOutstandingR2T", "1"},
      {"DataPDUInOrder", "Yes"},       {"DataSequenceInOrder", "Yes"}, {"ErrorRecoveryLevel", "0"},
      {"IFMarker", "No"},              {"OFMarker", "No"},             {"DefaultTime2Retain", "0"},
  };
  return answers;
}

}  // namespace

TextKeys Negotiate(const TextKeys& offered, SessionTerms& terms) {
  TextKeys answer;
  for (const auto& [key, value] : offered) {
    if (auto fixed = FixedAnswers().find(key); fixed != FixedAnswers().end()) {
      answer.emplace_back(key, fixed->second);
    } else if (key == "AuthMethod") {
      terms.authentication_refused = !Lists(value, "None");
      answer.emplace_back(key, terms.authentication_refused ? "Reject" : "None");
    } else if (key == "SessionType") {
      terms.discovery = value == "Discovery";
    } else if (key == "TargetName") {
      terms.target_name = value;
    } else if (key == "MaxRecvDataSegmentLength") {
      terms.initiator_max_data = std::clamp<std::uint32_t>(Number(value, 8192), 512, 16777215);
    } else if (key == "MaxBurstLength") {
      terms.max_burst = std::clamp<std::uint32_t>(Number(value, 262144), 512, 262144);
      answer.emplace_back(key, std::to_string(terms.max_burst));
    } else if (key == "FirstBurstLength") {
      answer.emplace_back(key, std::to_string(std::clamp<std::uint32_t>(Number(value, 65536), 512, 65536)));
    } else if (key == "DefaultTime2Wait") {
      answer.emplace_back(key, value);
    } else if (key != "InitiatorName" && key != "InitiatorAlias" && !key.starts_with("X-")) {
      answer.emplace_back(key, "NotUnderstood");
    }
  }
  if (std::any_of(offered.begin(), offered.end(), [](const auto& pair) { return pair.first == "MaxRecvDataSegmentLength"; })) {
    answer.emplace_back("MaxRecvDataSegmentLength", std::to_string(kMaxDataSegment));
  }
  return answer;
}

}  // namespace ovix::sim::iscsi
