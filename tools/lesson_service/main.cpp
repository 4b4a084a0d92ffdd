// The local lesson service: run it and point the app's base address at what it prints.
//   lesson_service [--port 8765] [--host 127.0.0.1] [--cert server.pem --key server.key]
//                  [--lesson-starts-in 60]

#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/lesson_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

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
  const QCommandLineOption lessonOption(
      QStringLiteral("lesson-starts-in"),
      QStringLiteral("Seconds until the seeded pupil's lesson starts (0: now; negative: it "
                     "started that long ago)."),
      QStringLiteral("seconds"), QStringLiteral("60"));
  parser.addOptions({portOption, hostOption, certOption, keyOption, lessonOption});
  parser.process(app);

  solvane::lesson::ListenOptions options;
  bool validPort = false;
  const uint port = parser.value(portOption).toUInt(&validPort);
  if (!validPort || port > 65535) {
    std::fprintf(stderr, "lesson_service: invalid port '%s'\n",
                 qPrintable(parser.value(portOption)));
    return 2;
  }
  options.port = static_cast<quint16>(port);
  if (!options.address.setAddress(parser.value(hostOption))) {
    std::fprintf(stderr, "lesson_service: invalid address '%s'\n",
                 qPrintable(parser.value(hostOption)));
    return 2;
  }
  bool validDelay = false;
  const int lessonStartsIn = parser.value(lessonOption).toInt(&validDelay);
  constexpr int kLessonSeconds = solvane::lesson::LessonService::kLessonMinutes * 60;
  if (!validDelay || lessonStartsIn <= -kLessonSeconds || lessonStartsIn > 24 * 60 * 60) {
    std::fprintf(stderr,
                 "lesson_service: invalid --lesson-starts-in '%s' (seconds, at most a day)\n",
                 qPrintable(parser.value(lessonOption)));
    return 2;
  }
  options.certificatePath = parser.value(certOption);
  options.keyPath = parser.value(keyOption);

  solvane::lesson::LessonService service;
  service.scheduleLesson(QDateTime::currentDateTimeUtc().addSecs(lessonStartsIn));
  // The lesson socket, "/ws/chat/", on the service's own port: it opens for a signed-in pupil
  // with a connection token from the pre-check.
  const solvane::lesson::LessonChatSocket chat(service);

  QString error;
  const auto listening = service.listen(options, &error);
  if (!listening) {
    std::fprintf(stderr, "lesson_service: %s\n", qPrintable(error));
    return 1;
  }
  std::printf("listening on %u\n", static_cast<unsigned>(*listening));
  std::printf("base address %s\n", qPrintable(service.baseAddress()));
  std::printf("lesson starts at %s\n",
              qPrintable(service.state().lessonStartAt.toLocalTime().toString(Qt::ISODate)));
  std::printf("seeded pupil: phone %s, password %s\n",
              solvane::lesson::AccountDirectory::kSeededPhone,
              solvane::lesson::AccountDirectory::kSeededPassword);
  std::fflush(stdout);
  return app.exec();
}
