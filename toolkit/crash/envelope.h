#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

namespace solvane::crash {

// A crash-report project address, scheme://publickey@host[:port]/projectnumber.
struct ProjectAddress {
  QString scheme;  // "https", or "http" for a service on this machine
  QString publicKey;
  QString host;
  int port = -1;  // the scheme's own without one
  QString project;
  QString text;  // as given

  // None for anything else: another scheme, no key, no host, a project that is not a number, a
  // path of more than one part, a query or fragment.
  static std::optional<ProjectAddress> parse(const QString& address);

  // False for a host under the reserved "invalid" domain (written with the root's trailing dot
  // or without), which names no service: reports are not sent there.
  bool namesAService() const;

  // scheme://host[:port]/api/<project>/envelope/
  QUrl envelopeUrl() const;
  // The authentication header's name and value: the protocol version, the client's
  // "name/version" and the public key.
  static constexpr const char* kAuthHeader = "X-Sentry-Auth";
  QByteArray authHeaderValue(const QString& client) const;
};

// Events nest no deeper than this (our own nest five levels at most); a deeper one is damaged.
inline constexpr int kMaxEventNesting = 64;

// Whether the event is an object whose fields of ours have their types: "event_id", "type",
// "level", "timestamp" and "release" texts, "user", "contexts", "feedback" and "exception"
// objects, "breadcrumbs" a list (each where present).
bool isWellFormedEvent(const nlohmann::ordered_json& event);

// One event as an envelope: a header line naming the event and the project, an item header line
// with the item's type and length, and the event itself on one line. A feedback event goes as a
// "feedback" item (its message and name under contexts.feedback), every other as an "event".
// None for an event that is not well formed or nests deeper than `kMaxEventNesting`.
std::optional<QByteArray> envelopeOf(const nlohmann::ordered_json& event,
                                     const ProjectAddress& address, const QString& sentAt);

}  // namespace solvane::crash
