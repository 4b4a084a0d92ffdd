/*
 * Uploads a text in two dependent steps, the second using the address the first one returned.
 */
#include "app/account/diagnostics_uploader.h"

namespace solvane::app {

QCoro::Task<Result<QString>> DiagnosticsUploader::upload(QString text) {
  auto presign = api_.presignDiagnosticUpload();
  const Result<PresignResult> target = co_await std::move(presign);
  if (target.isError()) co_return Result<QString>::error(target.error());
  auto put = api_.putObject(std::move(text), target.value().url);
  const VoidResult stored = co_await std::move(put);
  if (stored.isError()) co_return Result<QString>::error(stored.error());
  // The key is handed out only after the put has succeeded, so a caller holding one knows the text
  // was stored.
  co_return Result<QString>::ok(target.value().objectKey);
}

}  // namespace solvane::app
