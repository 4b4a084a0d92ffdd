#pragma once

#include "toolkit/router/navigator_observer.h"
#include "toolkit/router/page_definition.h"
#include "toolkit/router/route_completion.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <vector>

namespace solvane::router {

class FadeCover;
class ModalBarrier;
class PageFrame;

// A stack of pages over one area. Pages come in and go out through their transitions; an opaque
// page hides (but keeps) the pages under it once it is fully in; the top page holds the
// keyboard focus. Each pushed route can be awaited for the value it is closed with.
//
// Dialog routes belong to the page route under them: when that page is replaced or removed,
// its dialogs are removed with it and complete with none.
class Navigator final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(Navigator)

 public:
  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  // Pushes a page route (or a dialog route) and completes with the value it is popped with, or
  // none when it is removed another way. The push itself happens before this returns.
  QCoro::Task<RouteResult> push(PageDefinition page);
  QCoro::Task<RouteResult> pushDialog(PageDefinition dialog);

  // Replaces the topmost page route (and the dialogs over it). A page with the same key as the
  // one it replaces keeps the existing widget. Returns the shown page's widget.
  QWidget* replaceTop(PageDefinition page);
  // Replaces the page route that shows `content` (and its dialogs), wherever it lies; a covered
  // page is replaced in place without a transition. Returns null when no route shows `content`.
  QWidget* replaceRoute(const QWidget* content, PageDefinition page);
  // Makes `page` the only route. A bottom page with the same key is kept.
  QWidget* resetTo(PageDefinition page);

  bool canPop() const { return stack_.size() > 1; }
  // Closes the top route with `result`. Does nothing (and answers false) on the last route.
  bool pop(RouteResult result = std::nullopt);
  // Closes the route whose page widget is `content` with `result`, wherever it lies in the
  // stack; answers false when no route shows that widget any more.
  bool popRoute(const QWidget* content, RouteResult result = std::nullopt);
  bool contains(const QWidget* content) const;

  int depth() const { return static_cast<int>(stack_.size()); }
  QWidget* topPage() const;
  std::optional<RouteInfo> topRoute() const;
  std::vector<RouteInfo> routes() const;
  QWidget* pageAt(int index) const;

  void addObserver(std::shared_ptr<NavigatorObserver> observer);

  // Transitions run instantly when off here or in any navigator this one lies in.
  void setTransitionsEnabled(bool enabled) { transitionsEnabled_ = enabled; }
  bool transitionsEnabled() const;
  // Whether a transition is still running.
  bool isAnimating() const;

  // The nearest navigator that holds `widget`, and the outermost one.
  static Navigator* of(const QWidget* widget);
  static Navigator* rootOf(const QWidget* widget);

 signals:
  void stackChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Escape closes the top route when a click beside it would (a dismissible barrier).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Entry;
  enum class Exit { pop, remove };

  std::shared_ptr<detail::RouteCompletion> insert(PageDefinition definition, bool dialog);
  QWidget* replaceAt(std::size_t index, PageDefinition page);
  // `cover` is what the route fades from, if it fades over something (see coverFor).
  std::unique_ptr<Entry> makeEntry(PageDefinition definition, bool dialog, FadeCover* cover);
  // A picture of what shows now, for a route that fades in over it; null when nothing shows or
  // the route does not fade (it then appears at once).
  FadeCover* coverFor(PageTransition transition);
  bool showsAPage() const;
  static void dropCover(Entry& entry);
  void stopAnimation(Entry& entry);
  void animate(Entry& entry, qreal to, std::function<void()> onDone);
  void finishEnter(Entry& entry);
  void beginExit(std::unique_ptr<Entry> entry, RouteResult result);
  void discard(std::unique_ptr<Entry> entry, RouteResult result);
  std::vector<std::unique_ptr<Entry>> takeDialogsAbove(std::size_t pageIndex);
  std::size_t topPageIndex() const;
  void restack();
  void updateVisibility();
  void focusTop();
  const RouteInfo* infoAt(std::size_t index) const;

  void notifyPush(const RouteInfo& route, const RouteInfo* previous);
  void notifyPop(const RouteInfo& route, const RouteInfo* previous);
  void notifyRemove(const RouteInfo& route, const RouteInfo* previous);
  void notifyReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute);

  std::vector<std::unique_ptr<Entry>> stack_;
  std::vector<std::unique_ptr<Entry>> leaving_;
  std::vector<std::shared_ptr<NavigatorObserver>> observers_;
  bool transitionsEnabled_ = true;
};

}  // namespace solvane::router
