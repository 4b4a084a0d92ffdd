#pragma once

#include "app/account/account_service.h"
#include "app/account/auth_repository.h"
#include "app/settings/sign_out.h"
#include "toolkit/core/async_command.h"

#include <QWidget>

#include <memory>

class QStackedWidget;

namespace solvane::app {

// The account deletion's state: one delete command per visit of the page.
class DeleteAccountViewModel final {
 public:
  explicit DeleteAccountViewModel(AccountService& accounts);

  AsyncCommand<void>& deleteCommand() { return deleteCommand_; }

 private:
  AccountService& accounts_;
  AsyncCommand<void> deleteCommand_;
};

// Warns about deleting the account, asks once more, and sends the request. On success the
// settings panel closes and the pupil is signed out; on failure the pupil stays signed in and
// is told so. The action area goes from the button to a spinner to nothing and never back.
class DeleteAccountPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeleteAccountPage)

 public:
  // The sign-out after a deletion waits for the board's saves with `waitForBoardSaves`.
  DeleteAccountPage(AccountService& accounts, AuthRepository& auth,
                    BoardSavesWait waitForBoardSaves = {}, QWidget* parent = nullptr);
  ~DeleteAccountPage() override;

  DeleteAccountViewModel& viewModel() const { return *viewModel_; }
  void confirmDelete();

 private:
  void showActionArea();

  AuthRepository& auth_;
  BoardSavesWait waitForBoardSaves_;
  // Shared with a request still running after the page has gone.
  std::shared_ptr<DeleteAccountViewModel> viewModel_;
  QStackedWidget* actionArea_ = nullptr;
};

}  // namespace solvane::app
