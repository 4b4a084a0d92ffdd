/*
 * Checks how the HTTP answer reader takes an answer apart and where it gives up, first on bytes
 * fed straight to it, then through the REST client against a local server with a canned answer.
 * Builders put together heads and chunked bodies of a chosen size, and one helper feeds them to a
 * fresh reader and gathers what comes out. The parameterized tests repeat their checks with the
 * bytes in one read and in single-byte reads, so a limit or a parse step that depends on where
 * reads are split shows up. The client tests then check which kind of error the caller sees.
 */
#include "account_test_support.h"
#include "canned_http_server.h"

#include "app/account/api_client.h"
#include "app/account/api_failure.h"
#include "app/account/single_request_http.h"

#include <gtest/gtest.h>

#include <functional>

namespace solvane::app {
namespace {

using testing::await;
using testing::CannedHttpServer;

// How the bytes of an answer reach the reader: all at once, or one read per byte.
enum class Delivery { whole, byteByByte };

// What one reader gave over a whole answer. Both `complete` and `failure` are taken after the last
// read, so a test can check that a refused answer is not reported as complete as well.
struct ReadOutcome {
  std::optional<HttpAnswerReader::Head> head;
  QByteArray body;
  bool complete = false;
  std::optional<HttpAnswerReader::Failure> failure;
};

// Feeds `bytes` to a new reader and collects after each read. With `closeAfter` the reader is also
// told that the connection ended, which is what completes a body without a length and what turns a
// body that is too short into a failure.
ReadOutcome readAnswer(const QByteArray& bytes, Delivery delivery, bool closeAfter = false) {
  HttpAnswerReader reader;
  ReadOutcome outcome;
  auto collect = [&] {
    // Assigned only when a head is handed out; a later call that gives none must not wipe the one
    // already kept.
    if (auto head = reader.takeHead()) outcome.head = std::move(head);
    outcome.body += reader.takeBody();
  };
  if (delivery == Delivery::whole) {
    reader.read(bytes);
    collect();
  } else {
    // Stops at a failure or at the end of the answer, so bytes after the end are not fed here,
    // while a whole delivery passes them in. For a length of 3 and the body "abcdef" this loop
    // ends after "c"; the whole read has to leave "def" out by itself.
    for (qsizetype i = 0; i < bytes.size() && !reader.failure() && !reader.isComplete(); ++i) {
      reader.read(QByteArrayView(bytes).sliced(i, 1));
      collect();
    }
  }
  if (closeAfter) reader.readEnd();
  // Collected once more because the end of the connection may release something. The body tests
  // compare exact text after this extra call, so `takeBody` must hand out each byte once.
  collect();
  outcome.complete = reader.isComplete();
  outcome.failure = reader.failure();
  return outcome;
}

// Header lines with distinct names, so that none are joined into one. A count of 2 gives X-H0 and
// X-H1; the blank line that ends a head is left to the caller.
QByteArray manyHeaders(int count) {
  QByteArray head;
  for (int i = 0; i < count; ++i) head += "X-H" + QByteArray::number(i) + ": v\r\n";
  return head;
}

// Chunks with their size in hexadecimal, as chunked coding wants it: a piece of 4 bytes is
// announced as "4", one of 16 as "10". The closing chunk of size 0 is not added, so a caller can
// leave the body open or go on with a trailer.
QByteArray chunks(int count, const QByteArray& piece) {
  QByteArray body;
  for (int i = 0; i < count; ++i) {
    body += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
  }
  return body;
}

const QByteArray kStatus = "HTTP/1.1 200 OK\r\n";

// The answer is a function, so the large byte strings are built when a case runs and not when the
// tests are registered.
struct RefusedCase {
  const char* name;
  std::function<QByteArray()> answer;
  const char* failure;
};

class RefusedAnswer : public ::testing::TestWithParam<std::tuple<RefusedCase, Delivery>> {};

// Everything a service controls is bounded however the bytes arrive: a head that is complete
// in the first read is held to the same limit as one still arriving.
TEST_P(RefusedAnswer, FailsWithItsReason) {
  const auto& [c, delivery] = GetParam();
  const ReadOutcome outcome = readAnswer(c.answer(), delivery);
  // Must stop the test here: the next line reads the failure's text.
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->text.toStdString(), c.failure);
  EXPECT_FALSE(outcome.complete);
}

// Nine cases with two deliveries each make 18 tests. In the case with ten thousand headers the
// expected reason is the size of the head, not the number of its lines, so the size limit has to
// win when both are exceeded.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAnswer,
    ::testing::Combine(
        ::testing::Values(
            RefusedCase{"TenThousandHeaders",
                        [] { return kStatus + manyHeaders(10000) + "Content-Length: 0\r\n\r\n"; },
                        "Answer head too large"},
            RefusedCase{"HeadOverTheLimitWithItsBlankLine",
                        [] {
                          // The value alone is as long as the limit, so the name, the status line
                          // and the rest push the head over it. Its blank line and its body follow
                          // at once: in a whole delivery the reader sees a finished head and must
                          // still measure it.
                          return kStatus +
                                 "X-Big: " + QByteArray(HttpAnswerReader::kMaxHeadSize, 'a') +
                                 "\r\nContent-Length: 2\r\n\r\n{}";
                        },
                        "Answer head too large"},
            RefusedCase{"InterimHeadsAddingUpOverTheLimit",
                        [] {
                          // Each of these heads has 20034 bytes: 23 for the status line, 7 for the
                          // header's name, 20000 of padding and 4 for the line ends. Four of them
                          // put 80136 bytes before the final status line, and the limit has to
                          // count them too.
                          const QByteArray interim =
                              "HTTP/1.1 100 Continue\r\nX-Pad: " + QByteArray(20000, 'a') +
                              "\r\n\r\n";
                          return interim + interim + interim + interim + kStatus +
                                 "Content-Length: 0\r\n\r\n";
                        },
                        "Answer head too large"},
            RefusedCase{"TooManyHeaderLinesWithinTheSize",
                        [] {
                          // One line more than allowed, in lines short enough that the size limit
                          // does not answer first.
                          return kStatus + manyHeaders(HttpAnswerReader::kMaxHeaderLines + 1) +
                                 "\r\n";
                        },
                        "Answer head has too many header lines"},
            RefusedCase{"EndlessOneByteChunks",
                        [] {
                          return kStatus + "Transfer-Encoding: chunked\r\n\r\n" +
                                 chunks(HttpAnswerReader::kMaxChunks + 1, "x");
                        },
                        "Answer in too many chunks"},
            RefusedCase{"ChunkSizeLineTooLong",
                        [] {
                          // The size "1" is valid and the rest is a chunk extension; the length of
                          // the line is what gets it refused.
                          return kStatus + "Transfer-Encoding: chunked\r\n\r\n1;" +
                                 QByteArray(HttpAnswerReader::kMaxChunkLine + 1, 'e') + "\r\n";
                        },
                        "Malformed chunk"},
            RefusedCase{"EndlessTrailer",
                        [] {
                          // A good chunk and the closing one, then trailer lines that no blank
                          // line ends. The trailer needs a bound of its own, since the head is
                          // long finished by then.
                          return kStatus + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n" +
                                 manyHeaders(8000);
                        },
                        "Answer trailer too large"},
            RefusedCase{"NotHttp", [] { return QByteArray("SSH-2.0-OpenSSH\r\n\r\n"); },
                        "Not an HTTP answer"},
            RefusedCase{"TwoLengths",
                        [] { return kStatus + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n"; },
                        "Invalid Content-Length"}),
        ::testing::Values(Delivery::whole, Delivery::byteByByte)),
    [](const auto& row) {
      // Gives names such as TwoLengths_ByteByByte. They have to be unique and made of letters,
      // digits and underscores for the test framework to accept them.
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) == Delivery::whole ? "_Whole" : "_ByteByByte");
    });

class AcceptedAnswer : public ::testing::TestWithParam<Delivery> {};

TEST_P(AcceptedAnswer, ChunkedBodyWithInterimHeadAndJoinedHeaders) {
  const QByteArray answer = "HTTP/1.1 100 Continue\r\n\r\n" + kStatus +
                            "Set-Cookie: a=1\r\nContent-Type: application/json\r\n"
                            "set-cookie: b=2\r\nTransfer-Encoding: chunked\r\n" +
                            manyHeaders(400) + "\r\n" + chunks(3, "{\"a\"") + "0\r\nX-T: 1\r\n\r\n";
  const ReadOutcome outcome = readAnswer(answer, GetParam());
  ASSERT_FALSE(outcome.failure) << outcome.failure->text.toStdString();
  ASSERT_TRUE(outcome.head);
  EXPECT_TRUE(outcome.complete);
  EXPECT_EQ(outcome.head->status, 200);
  EXPECT_EQ(outcome.head->reason, "OK");
  // Three named headers and 400 numbered ones: the second cookie line joins the first and the
  // trailer's X-T is not counted. The check must stop the test, because index 402 is read below.
  ASSERT_EQ(outcome.head->headers.size(), 403u);
  // Names match whatever their case, the first spelling and position are kept, and the values are
  // joined in order of arrival.
  EXPECT_EQ(outcome.head->headers[0],
            std::make_pair(QByteArray("Set-Cookie"), QByteArray("a=1, b=2")));
  EXPECT_EQ(outcome.head->headers[402].first, "X-H399");
  EXPECT_EQ(outcome.body, "{\"a\"{\"a\"{\"a\"");
}

TEST_P(AcceptedAnswer, BodyUntilTheCloseAndByLength) {
  // Neither a length nor chunked coding is given, so only the close marks the end of the body.
  const ReadOutcome untilClose = readAnswer(kStatus + "\r\nhello", GetParam(), /*closeAfter=*/true);
  EXPECT_TRUE(untilClose.complete);
  EXPECT_EQ(untilClose.body, "hello");

  const ReadOutcome byLength = readAnswer(kStatus + "Content-Length: 3\r\n\r\nabcdef", GetParam());
  EXPECT_TRUE(byLength.complete);
  EXPECT_EQ(byLength.body, "abc");
  EXPECT_EQ(byLength.head->contentLength, 3);

  // 30 bytes are promised and 3 arrive before the close. This must not pass for a short but
  // complete answer.
  const ReadOutcome cutShort =
      readAnswer(kStatus + "Content-Length: 30\r\n\r\nabc", GetParam(), /*closeAfter=*/true);
  ASSERT_TRUE(cutShort.failure);
  EXPECT_EQ(cutShort.failure->code, QNetworkReply::RemoteHostClosedError);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, AcceptedAnswer,
                         ::testing::Values(Delivery::whole, Delivery::byteByByte),
                         [](const auto& row) {
                           return row.param == Delivery::whole ? "Whole" : "ByteByByte";
                         });

// The same refusals end a REST call as a failure of the exchange, not of the service.
TEST(ApiClientHostileHeads, AHeadOfManyHeadersOrManyChunksFailsTheCall) {
  struct Case {
    const char* name;
    QByteArray answer;
    const char* error;
  };
  const Case cases[] = {
      {"ManyHeaders", kStatus + manyHeaders(10000) + "Content-Length: 2\r\n\r\n{}",
       "HttpClientException: Answer head too large"},
      {"OneByteChunks",
       kStatus + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunks(HttpAnswerReader::kMaxChunks + 10, " ") + "0\r\n\r\n",
       "HttpClientException: Answer in too many chunks"},
  };
  for (const Case& c : cases) {
    // A server for each case, declared before the client so that it is still there when the client
    // is destroyed.
    CannedHttpServer server(c.answer);
    ApiClient api("/api", QUrl(server.base()));
    auto user = await(api.getAuthUser());
    ASSERT_TRUE(user.isError()) << c.name;
    // An `ApiFailure` would mean that the service itself had answered with an error.
    EXPECT_FALSE(user.errorAs<ApiFailure>()) << c.name;
    EXPECT_EQ(user.error()->toString(), c.error) << c.name;
  }
}

// Bytes that are not text in the answer's charset make the answer malformed; they never turn
// into replacement characters that a name or a token would keep.
TEST(ApiClientAnswers, TextThatIsNotValidInItsCharsetIsRefused) {
  struct Case {
    const char* name;
    int status;
    QByteArray contentType;
    QByteArray body;
    const char* error;  // the whole error text; empty: an ApiFailure without the detail
  };
  // The first three bytes form one valid character; 0xff cannot occur in UTF-8 at all. A single
  // bad byte after good text is enough to refuse the answer.
  const QByteArray damaged = "{\"username\":\"\xe5\xbc\xa0\xff\"}";
  // Besides the stray byte, the cases hold a three-byte sequence that lacks its last byte and a
  // two-byte form of "/", which UTF-8 forbids because one byte is enough for it.
  const Case cases[] = {
      {"Utf8ByDefault", 200, "application/json", damaged,
       "FormatException: the answer is not valid UTF-8 text"},
      {"Utf8Named", 200, "application/json; charset=UTF-8", damaged,
       "FormatException: the answer is not valid UTF-8 text"},
      {"CutOffSequence", 200, "application/json", "{\"username\":\"\xe5\xbc\"}",
       "FormatException: the answer is not valid UTF-8 text"},
      {"OverlongEncoding", 200, "application/json", "{\"username\":\"\xc0\xaf\"}",
       "FormatException: the answer is not valid UTF-8 text"},
      {"ErrorDetailIsNotTaken", 400, "application/json", "{\"detail\":\"\xff\"}", ""},
  };
  for (const Case& c : cases) {
    CannedHttpServer server(CannedHttpServer::answer(c.status, c.contentType, c.body));
    ApiClient api("/api", QUrl(server.base()));
    auto user = await(api.getAuthUser());
    ASSERT_TRUE(user.isError()) << c.name;
    if (QByteArray(c.error).isEmpty()) {
      auto failure = user.errorAs<ApiFailure>();
      ASSERT_TRUE(failure) << c.name << ": " << user.toString();
      // The text falls back to the status and the name of the call, with nothing of the
      // undecodable detail in it.
      EXPECT_EQ(failure->userMessage(), QStringLiteral("[400] GetAuthUser failed")) << c.name;
      continue;
    }
    EXPECT_EQ(user.error()->toString(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace solvane::app
