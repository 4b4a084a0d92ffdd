// Reads an update feed as the update plug-in does, then picks the release it would offer.
#include "packages/app_update/linux/appcast.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto items = solvane::app_update::readAppcast(
      QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (items.isError()) return 0;
  const solvane::app_update::Platform linux{QStringLiteral("linux"), QStringLiteral("6.1.0")};
  const auto newest = solvane::app_update::newestItem(items.value(), linux);
  if (newest) (void)newest->version.displayText().size();
  return 0;
}
