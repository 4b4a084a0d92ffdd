#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace solvane::lesson {

// The opening request of one lesson socket, as the service received it.
struct ChatSocketHandshake {
  QByteArray method;
  QByteArray target;                                       // path and query, still percent-encoded
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // names as sent, in order

  // Every value of a header, the name matched without regard to case.
  std::vector<QByteArray> headerValues(const QByteArray& name) const;
  std::optional<QByteArray> header(const QByteArray& name) const;
  QByteArray path() const;
  // A query parameter, percent-decoded ("%2B" is "+"; a literal "+" stays "+").
  std::optional<QString> queryValue(const QString& name) const;
};

// What a received close frame carried.
struct ChatSocketClientClose {
  std::optional<int> code;
  QByteArray reason;
};

// Who may open the socket: answered on the thread that created the endpoint. A socket whose
// lesson is over opens and is closed at once with kLessonFinishedCode, as at the lesson's end.
enum class ChatSocketAccess { allowed, unauthorized, forbidden, lessonOver };

// The close code and reason a lesson service ends a lesson's sockets with when the lesson is over.
inline constexpr int kLessonFinishedCode = 4001;
inline constexpr const char* kLessonFinishedReason = "lesson finished";

// How a close the service starts ends the link: with the closing handshake, or with a close frame
// followed at once by a TCP reset (as closeThenResetAll does).
enum class ChatSocketCloseManner { handshake, thenReset };

// The lesson socket, "/ws/chat/", of the local lesson service. It answers a pupil's turn by
// sending the pupil's own audio frames back as the teacher's voice, then the end event; a turn
// without audio gets the "audio input empty" error. The answer goes at once and all together
// unless a reply delay or spread is set. Controls let tests misbehave on purpose.
// Network I/O runs on a thread of its own; every member function is called from the thread
// that created the endpoint.
class ChatSocketEndpoint final {
 public:
  using Authorizer = std::function<ChatSocketAccess(const ChatSocketHandshake&)>;

  // Without an authorizer every opening is allowed.
  explicit ChatSocketEndpoint(Authorizer authorizer = {});
  ~ChatSocketEndpoint();
  ChatSocketEndpoint(const ChatSocketEndpoint&) = delete;
  ChatSocketEndpoint& operator=(const ChatSocketEndpoint&) = delete;

  // Listens on 127.0.0.1 on a port of its own (0: any free port). Answers the port.
  std::optional<quint16> listen(quint16 port = 0);
  // Serves an accepted TCP connection whose request has not been read yet. Takes ownership
  // of the descriptor.
  void adoptConnection(qintptr socketDescriptor);

  // --- Controls --------------------------------------------------------------------------
  // Closes every open socket with a close frame carrying this code and reason.
  void closeAll(int code, const QString& reason);
  // Closes every open socket with a close frame that carries no code.
  void closeAllWithoutCode();
  // Drops every open socket's TCP link without a close frame.
  void dropAll();
  // While off, open sockets read nothing, so pings get no pong (nor frames an answer).
  void setAnswerPings(bool answer);
  // While off, the end of a pupil's turn gets no answer: the caller plays the teacher with
  // sendToAll.
  void setAnswerTurns(bool answer);
  // The answer to a turn starts this long after the turn's end arrived (an answer still being
  // sent delays the next one further: answers never overlap).
  void setReplyDelay(std::chrono::milliseconds delay);
  // The answer's frames go spread evenly over this long, the end event last, instead of all at
  // once: the teacher is still speaking meanwhile.
  void setReplySpread(std::chrono::milliseconds spread);
  // The next turn answered with the pupil's voice, on any socket, gets only the first frame of
  // its answer: no more of it and no end event follow, while the socket stays open and answers
  // pings (a teacher whose speech stalls). Once.
  void stallNextAnswer();
  // The next turn's end that arrives, on any socket, gets no answer: that socket is closed with
  // this code and reason instead. Once.
  void closeAtNextTurnEnd(int code, const QString& reason,
                          ChatSocketCloseManner manner = ChatSocketCloseManner::handshake);
  // Sends raw bytes to every open socket as one binary (or text) frame.
  void sendToAll(const QByteArray& bytes, bool binary = true);
  // Holds back the answer to each opening request by this long.
  void setHandshakeDelay(std::chrono::milliseconds delay);
  // Closes every socket right after its opening with this code (none: stay open).
  void setCloseOnOpen(std::optional<int> code, const QString& reason = {});
  // Drops every socket's TCP link right after its opening, without a close frame.
  void setDropOnOpen(bool drop);
  // Sends every open socket a close frame with this code and reason and, as soon as the client's
  // side has taken it, resets its TCP link, without waiting for the client's close frame and
  // discarding what it sent meanwhile.
  void closeThenResetAll(int code, const QString& reason);
  // Sends every open socket the binary frames make(0) … make(count - 1), each as soon as the
  // link took the one before. `make` runs on the endpoint's own thread.
  void floodAll(std::function<QByteArray(int index)> make, int count);

  // --- Observations ----------------------------------------------------------------------
  std::vector<ChatSocketHandshake> handshakes() const;
  int handshakeCount() const;
  int openSocketCount() const;
  // Binary frames received from clients, in order.
  std::vector<QByteArray> receivedFrames() const;
  std::vector<ChatSocketClientClose> clientCloses() const;
  // Binary and text frames the network has taken from the endpoint, on every socket.
  int sentFrameCount() const;
  // Turn ends that were closed on by closeAtNextTurnEnd().
  int turnEndCloseCount() const;
  // Answers that stalled after their first frame, by stallNextAnswer().
  int stalledAnswerCount() const;
  void clearObservations();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace solvane::lesson
