// The local lesson service: run it and point the app's base address at what it prints.
//   lesson_service [--port 8765] [--host 127.0.0.1] [--cert server.pem --key server.key]
//                  [--lesson-starts-in 60] [--lesson-length 2700] [--next-lesson-in SECONDS]
//                  [--next-lesson-known-after SECONDS]
//                  [--reply-delay SECONDS] [--reply-spread SECONDS] [--stall-reply]
//                  [--close-at-turn-end CODE|reset] [--offer-newer-release] [--state FILE]

#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/account_state_file.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/lesson_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono_literals;

// 86400, the bound for the lesson start, the lesson length, the gap before the next lesson and the
// time an ended lesson is still answered.
constexpr int kDaySeconds = 24 * 60 * 60;

// Returns the exit status for bad options, so callers can report and leave main() in one
// statement.
int refuse(const char* option, const QString& value, const char* expected) {
  std::fprintf(stderr, "lesson_service: invalid --%s '%s' (%s)\n", option, qPrintable(value),
               expected);
  return 2;
}

// Whole seconds within [lowest, highest].
std::optional<int> wholeSeconds(const QString& text, int lowest, int highest) {
  bool valid = false;
  // toInt() also clears `valid` for empty text, fractions such as "1.5" and numbers too large for
  // an int.
  const int value = text.toInt(&valid);
  if (!valid || value < lowest || value > highest) return std::nullopt;
  return value;
}

// Seconds with a fraction ("1.5"), from 0 to a minute, as milliseconds.
std::optional<std::chrono::milliseconds> shortSeconds(const QString& text) {
  bool valid = false;
  const double value = text.toDouble(&valid);
  if (!valid || !std::isfinite(value) || value < 0 || value > 60) return std::nullopt;
  // Rounds to the nearest millisecond: "1.5" gives 1500, "1.2346" gives 1235, and "0.0004" gives
  // 0.
  return std::chrono::milliseconds(std::lround(value * 1000));
}

// How the first turn's end closes the socket: the close code to send, and whether a TCP reset
// follows. A plain code keeps the default handshake manner.
struct TurnEndClose {
  int code = 0;
  solvane::lesson::ChatSocketCloseManner manner = solvane::lesson::ChatSocketCloseManner::handshake;
};

// A close code a service may send (1000–1014 but 1004–1006, or 3000–4999), or "reset".
std::optional<TurnEndClose> turnEndClose(const QString& text) {
  if (text == QLatin1String("reset")) {
    // A reset still sends a close code first, 1012, and then drops the connection.
    return TurnEndClose{1012, solvane::lesson::ChatSocketCloseManner::thenReset};
  }
  bool valid = false;
  const int code = text.toInt(&valid);
  // 1003 and 3000 pass; 1005 falls in the excluded middle, 1015 lies past the first range and 2000
  // lies between the two.
  const bool sendable = (code >= 1000 && code <= 1014 && (code < 1004 || code > 1006)) ||
                        (code >= 3000 && code <= 4999);
  if (!valid || !sendable) return std::nullopt;
  return TurnEndClose{code};
}

}  // namespace

// Reads and checks the options first, so that a mistake ends the program before a state file is
// touched or a port opened. Then it sets up the service, the state file and the lesson socket, and
// starts listening last. Exit status 2 means a bad option or an unusable state file, and 1 means
// that listening failed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("lesson_service"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local lesson service for Solvane"));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"),
                                      QStringLiteral("Port to listen on; 0 picks a free one."),
                                      QStringLiteral("port"), QStringLiteral("8765"));
  const QCommandLineOption hostOption(QStringLiteral("host"),
                                      QStringLiteral("Address to listen on."),
                                      QStringLiteral("address"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption certOption(QStringLiteral("cert"),
                                      QStringLiteral("PEM certificate (chain) for TLS."),
                                      QStringLiteral("file"));
  const QCommandLineOption keyOption(
      QStringLiteral("key"), QStringLiteral("PEM private key for TLS."), QStringLiteral("file"));
  // The default of 60 matches what the LessonService constructor schedules by itself.
  const QCommandLineOption lessonOption(
      QStringLiteral("lesson-starts-in"),
      QStringLiteral("Seconds until the seeded pupil's lesson starts (0: now; negative: it "
                     "started that long ago). At most a day either way."),
      QStringLiteral("seconds"), QStringLiteral("60"));
  // The default is derived from kLessonMinutes, 45 × 60 = 2700 seconds, so the two cannot drift
  // apart.
  const QCommandLineOption lengthOption(
      QStringLiteral("lesson-length"),
      QStringLiteral("How long the lesson lasts, in seconds (1 to a day). Three seconds after "
                     "its end the lesson socket closes with 4001."),
      QStringLiteral("seconds"),
      QString::number(solvane::lesson::LessonService::kLessonMinutes * 60));
  // Has no default value, because leaving it out means something different from 0; see the isSet()
  // check below.
  const QCommandLineOption nextOption(
      QStringLiteral("next-lesson-in"),
      QStringLiteral("The pupil has a next lesson: it starts this many seconds after the lesson "
                     "ends and lasts as long. Without it, the pre-check answers NO_SCHEDULE once "
                     "the lesson has ended."),
      QStringLiteral("seconds"));
  const QCommandLineOption knownOption(
      QStringLiteral("next-lesson-known-after"),
      QStringLiteral("For this many seconds after a lesson's end the pre-check still answers the "
                     "lesson that ended, as a service does until it has scheduled the next one "
                     "(0 by default)."),
      QStringLiteral("seconds"), QStringLiteral("0"));
  const QCommandLineOption delayOption(
      QStringLiteral("reply-delay"),
      QStringLiteral("Seconds (fractions allowed, at most 60) the teacher waits after a turn's "
                     "end before answering."),
      QStringLiteral("seconds"), QStringLiteral("0"));
  const QCommandLineOption spreadOption(
      QStringLiteral("reply-spread"),
      QStringLiteral("Seconds (fractions allowed, at most 60) over which the answer's frames are "
                     "sent, instead of all at once."),
      QStringLiteral("seconds"), QStringLiteral("0"));
  const QCommandLineOption stallOption(
      QStringLiteral("stall-reply"),
      QStringLiteral("The first answer to a turn stops after its first frame: no more of it "
                     "and no end event, while the socket stays open and answers pings."));
  // Like --next-lesson-in, it has no default: unless it is given, the turn's end is answered as
  // usual.
  const QCommandLineOption closeOption(
      QStringLiteral("close-at-turn-end"),
      QStringLiteral("The first turn's end is not answered: the socket closes with this code "
                     "instead (1000-1014 or 3000-4999), or with 1012 followed by a TCP reset for "
                     "'reset'."),
      QStringLiteral("code|reset"));
  const QCommandLineOption offerOption(
      QStringLiteral("offer-newer-release"),
      QStringLiteral("The update feed offers a release newer than this build, so the app prompts "
                     "for an update. Without it, the feed's newest release is this build's own."));
  const QCommandLineOption stateOption(
      QStringLiteral("state"),
      QStringLiteral("Keeps the accounts, the sessions and the SMS codes in this file, so that a "
                     "restarted service still knows the pupils it signed in (made if missing)."),
      QStringLiteral("file"));
  // An option has to be in this list as well as declared above, or process() rejects it as
  // unknown.
  parser.addOptions({portOption, hostOption, certOption, keyOption, lessonOption, lengthOption,
                     nextOption, knownOption, delayOption, spreadOption, stallOption, closeOption,
                     offerOption, stateOption});
  // Prints the help text or an error and exits by itself for --help, unknown options and missing
  // values, so the code below sees only options that parsed.
  parser.process(app);

  solvane::lesson::ListenOptions options;
  bool validPort = false;
  const uint port = parser.value(portOption).toUInt(&validPort);
  // The range is checked before the cast to 16 bits; otherwise 65536 would wrap to 0 and pick a
  // free port without a word.
  if (!validPort || port > 65535) {
    std::fprintf(stderr, "lesson_service: invalid port '%s'\n",
                 qPrintable(parser.value(portOption)));
    return 2;
  }
  options.port = static_cast<quint16>(port);
  // Takes numeric IPv4 or IPv6 addresses only and does no name lookup, so "localhost" is refused.
  if (!options.address.setAddress(parser.value(hostOption))) {
    std::fprintf(stderr, "lesson_service: invalid address '%s'\n",
                 qPrintable(parser.value(hostOption)));
    return 2;
  }
  // A negative start puts the lesson in progress: -300 with a length of 2700 leaves 2400 seconds.
  // At -3600 the same lesson ended 900 seconds ago, which shows the behaviour after a lesson
  // without waiting.
  const auto lessonStartsIn = wholeSeconds(parser.value(lessonOption), -kDaySeconds, kDaySeconds);
  if (!lessonStartsIn) {
    return refuse("lesson-starts-in", parser.value(lessonOption), "seconds, at most a day");
  }
  const auto lessonLength = wholeSeconds(parser.value(lengthOption), 1, kDaySeconds);
  if (!lessonLength) {
    return refuse("lesson-length", parser.value(lengthOption), "seconds, 1 to a day");
  }
  std::optional<int> nextLessonIn;
  // Absent and 0 differ: without the option the pupil has no next lesson, while 0 makes it start
  // the moment the first one ends.
  if (parser.isSet(nextOption)) {
    nextLessonIn = wholeSeconds(parser.value(nextOption), 0, kDaySeconds);
    if (!nextLessonIn) {
      return refuse("next-lesson-in", parser.value(nextOption), "seconds, 0 to a day");
    }
  }
  const auto nextLessonKnownAfter = wholeSeconds(parser.value(knownOption), 0, kDaySeconds);
  if (!nextLessonKnownAfter) {
    return refuse("next-lesson-known-after", parser.value(knownOption), "seconds, 0 to a day");
  }
  const auto replyDelay = shortSeconds(parser.value(delayOption));
  if (!replyDelay) return refuse("reply-delay", parser.value(delayOption), "0 to 60 seconds");
  const auto replySpread = shortSeconds(parser.value(spreadOption));
  if (!replySpread) return refuse("reply-spread", parser.value(spreadOption), "0 to 60 seconds");
  // Stays empty unless the option is given, which later decides whether the endpoint is told to
  // close at all.
  std::optional<TurnEndClose> closeAtTurnEnd;
  if (parser.isSet(closeOption)) {
    closeAtTurnEnd = turnEndClose(parser.value(closeOption));
    if (!closeAtTurnEnd) {
      return refuse("close-at-turn-end", parser.value(closeOption),
                    "a close code 1000-1014 or 3000-4999, or 'reset'");
    }
  }
  // Both are empty when not given, which means plain HTTP. Giving just one is caught by listen(),
  // so that mistake ends with status 1 instead of 2.
  options.certificatePath = parser.value(certOption);
  options.keyPath = parser.value(keyOption);

  solvane::lesson::LessonService service;
  // Lives in main() so that it lasts as long as the event loop; the callback below refers to it on
  // each change.
  std::optional<solvane::lesson::AccountStateFile> stateFile;
  if (parser.isSet(stateOption)) {
    stateFile.emplace(parser.value(stateOption));
    solvane::lesson::AccountDirectory& accounts = service.state().accounts;
    QString stateError;
    // Loading comes before the callback is set, so nothing done while loading can write the file
    // through it. A file that fails to load stops the program, which keeps it from being
    // overwritten by a later save.
    if (!stateFile->load(accounts, &stateError)) {
      std::fprintf(stderr,
                   "lesson_service: the state file %s cannot be used (%s); it is left as it is. "
                   "Move it away, or name another with --state.\n",
                   qPrintable(stateFile->path()), qPrintable(stateError));
      return 2;
    }
    // Saves on each change the directory reports. A failed save is only logged: the service goes
    // on with the accounts in memory, and the next change tries again. The references stay valid
    // because both objects outlive app.exec().
    accounts.onStateChanged = [&stateFile, &accounts] {
      QString saveError;
      if (!stateFile->save(accounts, &saveError)) {
        std::fprintf(stderr, "lesson_service: the state file %s was not written: %s\n",
                     qPrintable(stateFile->path()), qPrintable(saveError));
      }
    };
  }
  // Replaces the lesson that the constructor scheduled. The start counts from this moment, not
  // from when the port opens.
  service.scheduleLesson(QDateTime::currentDateTimeUtc().addSecs(*lessonStartsIn),
                         std::chrono::seconds(*lessonLength));
  // The gap counts from the scheduled lesson's end. lessons() works the times out on each call, so
  // this could equally come before scheduleLesson().
  if (nextLessonIn) service.setNextLesson(std::chrono::seconds(*nextLessonIn));
  // Affects only which lesson the pre-check names. With --next-lesson-in 10 and
  // --next-lesson-known-after 20, the ended lesson is still answered for ten seconds after the
  // next has begun.
  service.state().endedLessonAnsweredFor = std::chrono::seconds(*nextLessonKnownAfter);
  service.state().offersNewerRelease = parser.isSet(offerOption);
  // The lesson socket, "/ws/chat/", on the service's own port: it opens for a signed-in pupil
  // with a connection token from the pre-check.
  solvane::lesson::LessonChatSocket chat(service);
  // The reply settings are applied before listen(), so the first connection already finds them in
  // place.
  chat.endpoint().setReplyDelay(*replyDelay);
  chat.endpoint().setReplySpread(*replySpread);
  if (parser.isSet(stallOption)) chat.endpoint().stallNextAnswer();
  // Arms a single close, for the next turn's end; the code and manner were checked when the
  // options were read.
  if (closeAtTurnEnd) {
    chat.endpoint().closeAtNextTurnEnd(closeAtTurnEnd->code, QStringLiteral("closed at turn end"),
                                       closeAtTurnEnd->manner);
  }

  QString error;
  // listen() fills `error` on each of its failure paths, so there is a message to print whenever
  // it returns none.
  const auto listening = service.listen(options, &error);
  if (!listening) {
    std::fprintf(stderr, "lesson_service: %s\n", qPrintable(error));
    return 1;
  }
  // Prints the port actually bound, which is the only way to learn it when --port 0 was given.
  std::printf("listening on %u\n", static_cast<unsigned>(*listening));
  std::printf("base address %s\n", qPrintable(service.baseAddress()));
  // lessons() puts the scheduled lesson first in each case, so front() is valid without a check.
  // The times are printed in local time for the person at the terminal, while the pre-check sends
  // UTC.
  const auto lessons = service.state().lessons();
  std::printf("lesson starts at %s\n",
              qPrintable(lessons.front().startAt.toLocalTime().toString(Qt::ISODate)));
  std::printf("lesson ends at %s\n",
              qPrintable(lessons.front().endAt.toLocalTime().toString(Qt::ISODate)));
  // A second entry exists only when --next-lesson-in was given, and back() is then the next
  // lesson.
  if (lessons.size() > 1) {
    std::printf("next lesson starts at %s\n",
                qPrintable(lessons.back().startAt.toLocalTime().toString(Qt::ISODate)));
  }
  if (service.state().offersNewerRelease) {
    std::printf("the update feed offers a release newer than this build\n");
  }
  std::printf("seeded pupil: phone %s, password %s\n",
              solvane::lesson::AccountDirectory::kSeededPhone,
              solvane::lesson::AccountDirectory::kSeededPassword);
  // Output to a pipe or file is buffered and exec() does not return while the service runs, so
  // without the flush a script waiting for these lines would not see them.
  std::fflush(stdout);
  return app.exec();
}
