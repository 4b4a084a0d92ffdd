// Writes the fuzz targets' first inputs with the project's own writers, one folder per target:
//   fuzz_seeds <corpus folder>
#include "app/account/auth_user.h"
#include "app/account/chat_check_result.h"
#include "app/account/key_value_file.h"
#include "app/account/local_store.h"
#include "app/account/preferences.h"
#include "app/classroom/lesson_messages.h"
#include "app/whiteboard/sketch_element_json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace sa = solvane::app;
namespace sw = solvane::whiteboard;

namespace {

// mkpath creates missing parents and also succeeds when the folder is already there. WriteOnly
// truncates, so a rerun replaces an older seed instead of appending to it, and a write that takes
// fewer bytes than given counts as a failure.
bool put(const QString& folder, const QString& name, const QByteArray& bytes) {
  if (!QDir().mkpath(folder)) return false;
  QFile file(folder + QLatin1Char('/') + name);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray bytesOf(const std::string& text) { return QByteArray::fromStdString(text); }

bool writeSnapshots(const QString& folder) {
  // The stroke's second point has no third value while its neighbours have 0.5 and 1.0, so both
  // forms of a point occur in one seed.
  const std::vector<sw::SketchElement> board = {
      sw::StrokeElement{true, true, {{10, 10, 0.5}, {20, 15, std::nullopt}, {30, 12, 1.0}}},
      sw::EraserElement{true, 30, {{12, 12}, {25, 14}}},
      sw::LineElement{true, false, 2, {0, 50}, {200, 60}},
      sw::LineElement{true, true, 2, {0, 80}, {90, 120}},
      sw::CircleElement{true, 2, {60, 60}, {90, 80}},
      sw::RectBoundsShapeElement{true, sw::FillStyle::hanziGrid, {0, 0}, {128, 128}},
      sw::RectBoundsShapeElement{true, sw::FillStyle::fourlines, {0, 200}, {300, 252}},
      sw::ImageElement{true, {100, 100, 400, 250}, "1700000000000_123456.png"},
  };
  bool ok = put(folder, "board.json", bytesOf(sw::encodeSketchElements(board)));
  // Each of the eight elements also gets a file of its own, element-0.json to element-7.json,
  // encoded as a board of one. put() stands to the left of && so that it runs even after an
  // earlier failure; with `ok && put(...)` the first failure would skip the remaining seeds.
  for (std::size_t i = 0; i < board.size(); ++i) {
    ok = put(folder, QStringLiteral("element-%1.json").arg(i),
             bytesOf(sw::encodeSketchElements({board[i]}))) &&
         ok;
  }
  // An open picture, as a board left mid-edit would hold it.
  ok = put(folder, "open-picture.json",
           bytesOf(sw::encodeSketchElements(
               {sw::ImageElement{false, {100, 100, 160, 180}, "open.png"}}))) &&
       ok;
  // Small boards within every bound of the reader that once took seconds to minutes to restore
  // or export: a wide slanted line, solid and dashed, wide rings around a far centre, the
  // largest writing grids, and a stroke of many points across the whole board.
  const sw::Offset far{-1e6, -1e6};
  // One short of the diagonal: the line runs 2,000,000 units in x and 1,999,999 in y, so it is
  // neither parallel to an axis nor at exactly 45 degrees.
  const sw::Offset farEnd{1e6, 999999};
  std::vector<sw::SketchElement> rings;
  std::vector<sw::SketchElement> grids;
  for (int k = 0; k < 200; ++k) {
    // No two rings are equal: from k = 0 to 199 the first point's x goes from -1,000,000 to
    // -992,637 and the second's from 3,000 to 4,990.
    rings.push_back(
        sw::CircleElement{true, 1000, {-1e6 + 37.0 * k, -1e6}, {3000.0 + 10 * k, 9000}});
  }
  for (int k = 0; k < 1000; ++k) {
    // All thousand grids cover the same square, 10,000 units a side from -500 to 9500, so whatever
    // one grid costs is paid a thousand times over.
    grids.push_back(
        sw::RectBoundsShapeElement{true, sw::FillStyle::hanziGrid, {-500, -500}, {9500, 9500}});
  }
  std::vector<sw::PointVector> zigzag;
  for (int k = 0; k < 20000; ++k) {
    // Even points lie at x = -1e6 and odd ones at 1e6, so each segment crosses 2,000,000 units. y
    // rises by 10 a point, from -1,000,000 to -800,010 at the last of the 20,000.
    zigzag.push_back({k % 2 ? 1e6 : -1e6, -1e6 + 10.0 * k, 0.5});
  }
  const std::vector<std::pair<QString, std::vector<sw::SketchElement>>> crafted = {
      {"crafted-wide-line.json", {sw::LineElement{true, false, 1000, far, farEnd}}},
      {"crafted-wide-dashed-line.json", {sw::LineElement{true, true, 920, far, farEnd}}},
      {"crafted-wide-rings.json", rings},
      {"crafted-grids.json", grids},
      {"crafted-long-stroke.json", {sw::StrokeElement{true, false, zigzag}}},
  };
  // The same order as above: put() runs first, so one file that cannot be written does not keep
  // the others from being tried.
  for (const auto& [name, elements] : crafted) {
    ok = put(folder, name, bytesOf(sw::encodeSketchElements(elements))) && ok;
  }
  return ok;
}

// Covers an event without attributes and one with a non-ASCII text attribute, then audio, error
// and end-of-audio messages, each encoded into a file of its own.
bool writeFrames(const QString& folder) {
  std::map<std::string, sa::StructValue> attributes;
  attributes["text"] = sa::stringValue(QStringLiteral("你好"));
  const std::vector<std::pair<QString, sa::Message>> frames = {
      {"event.bin", sa::eventMessage(sa::eventPayload(sa::EventKind::EVENT_KIND_AUDIO_START))},
      {"event-attributes.bin",
       sa::eventMessage(
           sa::eventPayload(sa::EventKind::EVENT_KIND_ASSISTANT_RESPONSE_COMPLETED, attributes))},
      {"audio.bin", sa::audioMessage(QByteArray(64, '\x11'))},
      {"error.bin",
       sa::errorMessage(sa::ErrorCode::ERROR_CODE_AUDIO_INPUT_EMPTY, QStringLiteral("empty"))},
      {"audio-end.bin", sa::audioEndMessage(QByteArray("\x89PNG\r\n\x1a\n", 8))},
  };
  bool ok = true;
  for (const auto& [name, message] : frames)
    ok = put(folder, name, sa::encodeMessage(message)) && ok;
  return ok;
}

// Writes two results that bracket the format: one with the optional parts filled in and one with
// just a token and a server time, the rest left at its defaults.
bool writeChecks(const QString& folder) {
  sa::ChatCheckResult full;
  full.connectionToken = QStringLiteral("token");
  // The 123 ms keep the time off a whole second, so the seed carries a fraction. The lesson times
  // derive from it: start 60 s later, end 3600 s later, hence a lesson of 59 minutes.
  full.serverTime = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
  full.subject = sa::LessonSubject::math;
  full.scheduleId = 42;
  full.lessonStartAt = full.serverTime.addSecs(60);
  full.lessonEndAt = full.serverTime.addSecs(3600);
  full.boardImageSupported = false;
  sa::ChatCheckResult least;
  least.connectionToken = QStringLiteral("t");
  least.serverTime = full.serverTime;
  return put(folder, "full.json", bytesOf(full.toJson().dump())) &&
         put(folder, "least.json", bytesOf(least.toJson().dump()));
}

bool writePreferences(const QString& folder) {
  const QString path = folder + QStringLiteral("/preferences.json");
  // Without this, entries left by an earlier run could remain beside the new ones. It comes before
  // the KeyValueFile is made on the same path.
  QFile::remove(path);
  sa::KeyValueFile file(path);
  sa::AuthUser user;
  user.id = 7;
  user.name = QStringLiteral("小明");
  user.clientId = QStringLiteral("client");
  user.lessonCount = 3;
  // The user is dumped to JSON text and that text becomes one string of the list, so a reader has
  // to parse a document inside a stored value.
  const QStringList users = {QString::fromStdString(user.toJson().dump())};
  // All three writes go to the same file and store different forms: a list of strings, JSON text
  // in a string, and plain text. The first failure skips the rest.
  return file.write(QString::fromLatin1(sa::LocalStore::kSavedUsersKey),
                    sa::KeyValueFile::Value(users)) &&
         file.write(sa::LocalStore::preferencesKey(1),
                    sa::KeyValueFile::Value(
                        QString::fromStdString(sa::Preferences{true, 65, true}.toJson().dump()))) &&
         file.write(QStringLiteral("plain"), sa::KeyValueFile::Value(QStringLiteral("text")));
}

// Feeds as update services write them: versions in elements, in an enclosure, and one item per
// system.
bool writeFeeds(const QString& folder) {
  // head and tail wrap the items below, so each seed is a complete RSS document with the sparkle
  // prefix declared.
  const QByteArray head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n<channel>"
      "<title>Solvane</title>\n";
  const QByteArray tail = "</channel>\n</rss>\n";
  const QByteArray elements =
      "<item><title>Solvane 1.0.1</title><link>https://d.example.cn/1.0.1/</link>"
      "<sparkle:version>12</sparkle:version>"
      "<sparkle:shortVersionString>1.0.1</sparkle:shortVersionString>"
      "<sparkle:minimumSystemVersion>5.10</sparkle:minimumSystemVersion></item>\n";
  // One item with two enclosures, version 20 for linux and 21 for windows, so picking by system
  // matters. The title holds a nested element, so its text comes in pieces.
  const QByteArray enclosures =
      "<item><title>Solvane <b>2.0</b></title>"
      "<enclosure url=\"https://d.example.cn/2.0.tar.gz\" sparkle:os=\"linux\" "
      "sparkle:version=\"20\" sparkle:shortVersionString=\"2.0\" length=\"1\"/>"
      "<enclosure url=\"https://d.example.cn/2.0.zip\" sparkle:os=\"windows\" "
      "sparkle:version=\"21\"/></item>\n";
  // In both.xml the item with version 20 comes before the one with version 12, so the newer
  // release is listed first.
  return put(folder, "elements.xml", head + elements + tail) &&
         put(folder, "enclosures.xml", head + enclosures + tail) &&
         put(folder, "both.xml", head + enclosures + elements + tail);
}

// Answers as services send them: by length, chunked with a trailer, until the close, and
// after an interim head.
bool writeHttpAnswers(const QString& folder) {
  // 28 bytes, as each of the two Chinese characters takes three in UTF-8. The chunked seed sends 5
  // of them and then 23, whose size line reads `17;x=1`: hexadecimal, with a chunk extension.
  const QByteArray json = "{\"id\":7,\"username\":\"\xe5\xb0\x8f\xe6\x98\x8e\"}";
  // Ends after one header line, without the blank line, so each answer can add its own headers and
  // then close the head. The zero byte before the first answer is built with QByteArray(1, '\0')
  // because a "\0" literal would convert to an empty array.
  const QByteArray status = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  // The first byte picks the size of each read (see fuzz_http_answer.cpp).
  return put(folder, "length",
             QByteArray(1, '\0') + status + "Content-Length: " + QByteArray::number(json.size()) +
                 "\r\n\r\n" + json) &&
         put(folder, "chunked",
             "\x07" + status + "Transfer-Encoding: chunked\r\n\r\n5\r\n" + json.left(5) + "\r\n" +
                 QByteArray::number(json.size() - 5, 16) + ";x=1\r\n" + json.mid(5) +
                 "\r\n0\r\nX-Trailer: 1\r\n\r\n") &&
         put(folder, "until-close",
             "\x01" + status + "Set-Cookie: a=1\r\nset-cookie: b=2\r\n\r\n" + json) &&
         put(folder, "interim",
             "\x21HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\nContent-Length: "
             "2\r\n\r\n{}") &&
         put(folder, "head-request", "\x83HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  // The snapshot targets start from the same boards.
  const bool snapshots = writeSnapshots(root + "/fuzz_snapshot") &&
                         writeSnapshots(root + "/fuzz_snapshot_reader") &&
                         writeSnapshots(root + "/fuzz_restore");
  // Here && stops at the first folder that fails, and the later ones are not written.
  const bool ok = snapshots && writeFrames(root + "/fuzz_lesson_frame") &&
                  writeChecks(root + "/fuzz_chat_check") &&
                  writePreferences(root + "/fuzz_preferences_file") &&
                  writeFeeds(root + "/fuzz_appcast");
  // Kept apart from the chain above, so these seeds are written even when an earlier folder
  // failed.
  const bool answers = writeHttpAnswers(root + "/fuzz_http_answer");
  if (!ok || !answers) {
    std::fprintf(stderr, "fuzz_seeds: cannot write the seeds under %s\n", argv[1]);
  }
  // Exit codes: 0 when everything was written, 1 when a write failed, 2 for a wrong command line.
  return ok && answers ? 0 : 1;
}
