/*
 * Keeps a stack of pages and dialogs as child widgets and moves them in and out with transitions.
 * push and pushDialog put an entry on stack_ and suspend the caller until the route's completion
 * gets a result. A replaced top page stays as a retired entry under its successor until that is
 * fully in, and a popped one waits in leaving_ until its exit ends. Entries removed while the
 * navigator lives end in discard, which hides their widgets and leaves deletion to the event loop.
 * restack, updateVisibility and focusTop then bring drawing order, hidden pages and focus into
 * line with the stack.
 */
#include "toolkit/router/navigator.h"

#include "toolkit/router/fade_cover.h"
#include "toolkit/router/modal_barrier.h"
#include "toolkit/router/page_frame.h"
#include "toolkit/router/page_transition.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace solvane::router {

// The state of one route. It is held by unique_ptr, so its address stays the same while it moves
// between stack_, leaving_ and a retired list; the animation callbacks rely on that. The widget
// pointers are QPointers and turn null if Qt deletes the widget first.
struct Navigator::Entry {
  RouteInfo info;
  PageTransition transition = PageTransition::none;
  std::chrono::milliseconds duration{0};
  bool opaque = true;
  bool dialog = false;
  QPointer<PageFrame> frame;
  QPointer<ModalBarrier> barrier;
  QPointer<FadeCover> cover;
  // Shared with the awaiting coroutine, so the result can still be read after the entry is
  // destroyed.
  std::shared_ptr<detail::RouteCompletion> completion;
  QPointer<QVariantAnimation> animation;
  // Runs from 0 (out) to 1 (fully in). A stopped animation leaves it where it stood, and the next
  // one starts from there.
  qreal progress = 0.0;
  // Routes this one replaced: they stay under it until it is fully in.
  std::vector<std::unique_ptr<Entry>> retired;

  QWidget* content() const { return frame ? frame->content() : nullptr; }
};

namespace {
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
}  // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator() {
  // Animations are cut off before the members go, so no callback can reach a half-destroyed
  // navigator, and coroutines still waiting resume without a result. Retired entries need none of
  // this: they were stopped and completed when they were replaced.
  auto settle = [](Entry& entry) {
    if (entry.animation) {
      QObject::disconnect(entry.animation, nullptr, nullptr, nullptr);
      entry.animation->stop();
    }
    entry.completion->complete(std::nullopt);
  };
  for (auto& entry : stack_) settle(*entry);
  for (auto& entry : leaving_) settle(*entry);
}

// QCoro tasks start eagerly, so the page is already on the stack when the caller receives the
// task.
QCoro::Task<RouteResult> Navigator::push(PageDefinition page) {
  // A named awaiter and a separate co_return: g++ 12 destroys temporaries of a
  // "co_return co_await" expression twice.
  detail::RouteCompletionAwaiter awaiter{insert(std::move(page), false)};
  RouteResult result = co_await awaiter;
  co_return result;
}

QCoro::Task<RouteResult> Navigator::pushDialog(PageDefinition dialog) {
  // A named awaiter and a separate co_return: g++ 12 destroys temporaries of a
  // "co_return co_await" expression twice.
  detail::RouteCompletionAwaiter awaiter{insert(std::move(dialog), true)};
  RouteResult result = co_await awaiter;
  co_return result;
}

// Must be called before the new page is built and shown, or the picture would contain it.
FadeCover* Navigator::coverFor(PageTransition transition) {
  if (!fades(transition) || !transitionsEnabled() || !showsAPage()) return nullptr;
  return FadeCover::of(*this, FadeCover::Shows::before);
}

bool Navigator::showsAPage() const {
  if (!isVisible()) return false;
  // Only direct children count; the frames of a navigator nested inside a page are not this one's
  // pages.
  const auto frames = findChildren<PageFrame*>(Qt::FindDirectChildrenOnly);
  return std::any_of(frames.begin(), frames.end(),
                     [](const PageFrame* frame) { return frame->isVisible(); });
}

void Navigator::dropCover(Entry& entry) {
  if (!entry.cover) return;
  entry.cover->hide();
  entry.cover->deleteLater();
  entry.cover = nullptr;
}

std::unique_ptr<Navigator::Entry> Navigator::makeEntry(PageDefinition definition, bool dialog,
                                                       FadeCover* cover) {
  auto entry = std::make_unique<Entry>();
  entry->info = RouteInfo{definition.name, definition.key};
  entry->transition = definition.transition;
  entry->duration = definition.transitionDuration;
  entry->opaque = definition.opaque;
  entry->dialog = dialog;
  entry->completion = std::make_shared<detail::RouteCompletion>();
  entry->cover = cover;

  if (definition.barrier == PageBarrier::modal) {
    entry->barrier =
        new ModalBarrier(ModalBarrier::modalColor(palette()), definition.barrierDismissible, this);
    entry->barrier->setGeometry(rect());
  }
  // The builder runs before the new entry is on the stack. A missing builder or a null result is
  // replaced by an empty widget, so the frame has content in either case.
  QWidget* content = definition.build ? definition.build() : nullptr;
  if (!content) content = new QWidget;
  entry->frame = new PageFrame(content, definition.opaque, this);
  entry->frame->setGeometry(rect());

  if (entry->barrier) {
    // The handler finds the route by its content instead of keeping the entry. A click that
    // arrives after the route has left stack_ therefore finds nothing to pop.
    const QPointer<QWidget> guard = content;
    connect(entry->barrier, &ModalBarrier::dismissRequested, this, [this, guard] {
      if (guard) popRoute(guard);
    });
    entry->barrier->show();
  }
  entry->frame->show();
  // Puts the widgets at the start of the transition, so the page does not appear in its final
  // place before animate runs.
  applyTransition(entry->transition, 0.0, *entry->frame, entry->barrier, entry->cover, rect());
  return entry;
}

// Puts a new route on top of the stack and returns the completion that its caller awaits.
// Observers and stackChanged hear of it before the transition starts, not when it ends.
std::shared_ptr<detail::RouteCompletion> Navigator::insert(PageDefinition definition, bool dialog) {
  FadeCover* cover = coverFor(definition.transition);
  auto owned = makeEntry(std::move(definition), dialog, cover);
  Entry& entry = *owned;
  std::optional<RouteInfo> previous;
  if (!stack_.empty()) previous = stack_.back()->info;
  stack_.push_back(std::move(owned));
  restack();
  focusTop();
  notifyPush(entry.info, previous ? &*previous : nullptr);
  emit stackChanged();
  auto completion = entry.completion;
  animate(entry, 1.0, [this, &entry] { finishEnter(entry); });
  return completion;
}

QWidget* Navigator::replaceTop(PageDefinition page) {
  const std::size_t index = topPageIndex();
  // With no page on the stack, there is nothing to replace and the page is pushed. Otherwise the
  // dialogs above the top page go with it.
  if (index == kNone) {
    insert(std::move(page), false);
    return topPage();
  }
  return replaceAt(index, std::move(page));
}

QWidget* Navigator::replaceRoute(const QWidget* content, PageDefinition page) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [content](const auto& entry) {
    return !entry->dialog && entry->content() == content;
  });
  // The null test matters because an entry whose frame is gone also reports null content and would
  // match.
  if (!content || it == stack_.end()) return nullptr;
  return replaceAt(static_cast<std::size_t>(it - stack_.begin()), std::move(page));
}

QWidget* Navigator::replaceAt(std::size_t index, PageDefinition page) {
  // The same key and name mean the page is already there: it is kept without calling the new
  // builder, its caller goes on waiting, and only its dialogs are closed.
  const bool sameKey = stack_[index]->info.key == page.key && stack_[index]->info.name == page.name;
  auto dialogs = takeDialogsAbove(index);
  // Dialogs close from the top down. For [A, B, d1, d2] with index 1, d2 goes first and then d1,
  // both reported as lying over B.
  for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
    const RouteInfo info = (*it)->info;
    discard(std::move(*it), std::nullopt);
    notifyRemove(info, &stack_[index]->info);
  }
  if (sameKey) {
    restack();
    updateVisibility();
    focusTop();
    emit stackChanged();
    return stack_[index]->content();
  }

  std::unique_ptr<Entry> old = std::move(stack_[index]);
  stopAnimation(*old);
  // The old page's caller resumes now, without a result, although the page may stay visible until
  // its successor is in.
  old->completion->complete(std::nullopt);
  if (old->frame) old->frame->setInteractive(false);
  if (old->barrier) old->barrier->setAttribute(Qt::WA_TransparentForMouseEvents);
  const RouteInfo oldInfo = old->info;

  // Tested after the dialogs are gone, so false means that another page lies above. The cover
  // picture taken next does not show those dialogs either, since discard has hidden them.
  const bool onTop = index + 1 == stack_.size();
  FadeCover* cover = onTop ? coverFor(page.transition) : nullptr;
  stack_[index] = makeEntry(std::move(page), false, cover);
  Entry& fresh = *stack_[index];
  if (onTop) {
    fresh.retired.push_back(std::move(old));
  } else {
    discard(std::move(old), std::nullopt);
  }
  restack();
  focusTop();
  notifyReplace(&fresh.info, &oldInfo);
  emit stackChanged();
  QWidget* content = fresh.content();
  if (onTop) {
    animate(fresh, 1.0, [this, &fresh] { finishEnter(fresh); });
  } else {
    // A covered page is replaced in place, without a transition.
    fresh.progress = 1.0;
    // updateVisibility counts an entry as covering the ones below only at progress 1 and without
    // an animation, so the progress is set before it runs.
    settleTransition(*fresh.frame, fresh.barrier, rect());
    updateVisibility();
  }
  return content;
}

QWidget* Navigator::resetTo(PageDefinition page) {
  // If the bottom page already is the requested one, it is kept with its state and only the routes
  // above it are removed, at once and without a transition.
  const bool keepBottom = !stack_.empty() && stack_.front()->info.key == page.key &&
                          stack_.front()->info.name == page.name;
  if (keepBottom) {
    while (stack_.size() > 1) {
      std::unique_ptr<Entry> entry = std::move(stack_.back());
      stack_.pop_back();
      const RouteInfo info = entry->info;
      discard(std::move(entry), std::nullopt);
      notifyRemove(info, infoAt(stack_.size() - 1));
    }
    restack();
    updateVisibility();
    focusTop();
    emit stackChanged();
    return topPage();
  }
  // Taken while the old stack is still on show, so a fade starts from what the user was seeing.
  FadeCover* cover = coverFor(page.transition);
  std::vector<std::unique_ptr<Entry>> old;
  while (!stack_.empty()) {
    old.push_back(std::move(stack_.back()));
    stack_.pop_back();
    Entry& entry = *old.back();
    stopAnimation(entry);
    entry.completion->complete(std::nullopt);
    if (entry.frame) entry.frame->setInteractive(false);
    if (entry.barrier) entry.barrier->setAttribute(Qt::WA_TransparentForMouseEvents);
    // When the last entry goes, size() - 1 wraps round to the largest value, which infoAt answers
    // with null. For [A, B], B is reported over A and A over nothing.
    notifyRemove(entry.info, infoAt(stack_.size() - 1));
  }
  auto owned = makeEntry(std::move(page), false, cover);
  Entry& fresh = *owned;
  // The old entries were collected from the top down. Reversing them puts the bottom one first,
  // the order in which restack raises them.
  for (auto it = old.rbegin(); it != old.rend(); ++it) fresh.retired.push_back(std::move(*it));
  stack_.push_back(std::move(owned));
  restack();
  focusTop();
  notifyPush(fresh.info, nullptr);
  emit stackChanged();
  QWidget* content = fresh.content();
  animate(fresh, 1.0, [this, &fresh] { finishEnter(fresh); });
  return content;
}

bool Navigator::pop(RouteResult result) {
  if (!canPop()) return false;
  std::unique_ptr<Entry> entry = std::move(stack_.back());
  stack_.pop_back();
  // Copied because beginExit may destroy the entry before it returns, when there is no transition
  // to play.
  const RouteInfo info = entry->info;
  beginExit(std::move(entry), std::move(result));
  notifyPop(info, infoAt(stack_.size() - 1));
  emit stackChanged();
  return true;
}

// Removes the route that shows this content, wherever it is in the stack, and hands the result to
// its caller. The top route leaves through pop with its transition; dialogs closed along with a
// lower page complete without a result.
bool Navigator::popRoute(const QWidget* content, RouteResult result) {
  if (!content) return false;
  auto it = std::find_if(stack_.begin(), stack_.end(),
                         [content](const auto& entry) { return entry->content() == content; });
  if (it == stack_.end()) return false;
  const auto index = static_cast<std::size_t>(it - stack_.begin());
  if (index + 1 == stack_.size()) return pop(std::move(result));

  // A route under the top one: it goes at once, and a page takes its dialogs with it.
  std::vector<std::unique_ptr<Entry>> removed;
  // For [A, B, d1], removing B takes d1 too and leaves [A]. For [A, d1, d2], removing d1 leaves
  // [A, d2].
  if (!stack_[index]->dialog) removed = takeDialogsAbove(index);
  std::unique_ptr<Entry> entry = std::move(stack_[index]);
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
  const RouteInfo* previous = index > 0 ? infoAt(index - 1) : nullptr;
  for (auto dialog = removed.rbegin(); dialog != removed.rend(); ++dialog) {
    const RouteInfo info = (*dialog)->info;
    discard(std::move(*dialog), std::nullopt);
    notifyRemove(info, &entry->info);
  }
  const RouteInfo info = entry->info;
  discard(std::move(entry), std::move(result));
  notifyRemove(info, previous);
  restack();
  updateVisibility();
  focusTop();
  emit stackChanged();
  return true;
}

bool Navigator::contains(const QWidget* content) const {
  return content && std::any_of(stack_.begin(), stack_.end(), [content](const auto& entry) {
           return entry->content() == content;
         });
}

QWidget* Navigator::topPage() const { return stack_.empty() ? nullptr : stack_.back()->content(); }

std::optional<RouteInfo> Navigator::topRoute() const {
  if (stack_.empty()) return std::nullopt;
  return stack_.back()->info;
}

std::vector<RouteInfo> Navigator::routes() const {
  std::vector<RouteInfo> infos;
  for (const auto& entry : stack_) infos.push_back(entry->info);
  return infos;
}

QWidget* Navigator::pageAt(int index) const {
  if (index < 0 || index >= depth()) return nullptr;
  return stack_[static_cast<std::size_t>(index)]->content();
}

void Navigator::addObserver(std::shared_ptr<NavigatorObserver> observer) {
  if (observer) observers_.push_back(std::move(observer));
}

bool Navigator::transitionsEnabled() const {
  if (!transitionsEnabled_) return false;
  // A nested navigator also obeys the ones around it. The search starts at the parent because of()
  // would otherwise return this navigator and recurse without end.
  const Navigator* outer = parentWidget() ? Navigator::of(parentWidget()) : nullptr;
  return outer ? outer->transitionsEnabled() : true;
}

bool Navigator::isAnimating() const {
  auto animating = [](const auto& entry) { return entry->animation != nullptr; };
  return std::any_of(stack_.begin(), stack_.end(), animating) || !leaving_.empty();
}

Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
  }
  return nullptr;
}

Navigator* Navigator::rootOf(const QWidget* widget) {
  Navigator* root = nullptr;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // Keeps overwriting on the way up, so the outermost navigator remains, or null if there is
    // none.
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) root = navigator;
  }
  return root;
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  auto place = [this](Entry& entry) {
    if (!entry.frame) return;
    if (entry.animation) {
      // A resize during a transition recomputes the current step for the new size instead of
      // jumping to the end.
      applyTransition(entry.transition, entry.progress, *entry.frame, entry.barrier, entry.cover,
                      rect());
    } else if (entry.progress >= 1.0) {
      settleTransition(*entry.frame, entry.barrier, rect());
    }
  };
  for (auto& entry : stack_) {
    for (auto& retired : entry->retired) place(*retired);
    place(*entry);
  }
  for (auto& entry : leaving_) place(*entry);
}

void Navigator::keyPressEvent(QKeyEvent* event) {
  const Entry* top = stack_.empty() ? nullptr : stack_.back().get();
  // Only the top route is asked, so Escape does nothing here when that route has no dismissible
  // barrier; the key then takes Qt's default handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && top &&
      top->barrier && top->barrier->dismissible()) {
    popRoute(top->content());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Navigator::stopAnimation(Entry& entry) {
  if (!entry.animation) return;
  // Disconnecting first keeps the stop from running the finished handler, which would complete a
  // transition that was cut short.
  QObject::disconnect(entry.animation, nullptr, this, nullptr);
  entry.animation->stop();
  entry.animation = nullptr;
}

void Navigator::animate(Entry& entry, qreal to, std::function<void()> onDone) {
  stopAnimation(entry);
  const qreal distance = std::abs(to - entry.progress);
  // The time shrinks with the distance left: a 300 ms route popped at progress 0.4 takes 120 ms to
  // leave.
  const auto duration =
      static_cast<int>(std::lround(static_cast<double>(entry.duration.count()) * distance));
  // A fade is drawn through its cover picture, so without one there is nothing to animate and the
  // route jumps to its end state.
  const bool nothingToFade = fades(entry.transition) && !entry.cover;
  if (!transitionsEnabled() || entry.transition == PageTransition::none || nothingToFade ||
      duration <= 0 || !entry.frame) {
    entry.progress = to;
    if (entry.frame) {
      applyTransition(entry.transition, to, *entry.frame, entry.barrier, entry.cover, rect());
    }
    // Runs before animate returns. A leaving entry is destroyed in this call, so callers must not
    // touch it afterwards.
    onDone();
    return;
  }
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(entry.progress);
  animation->setEndValue(to);
  animation->setDuration(duration);
  // The raw pointer stays good because discard and the destructor stop the animation before the
  // entry goes.
  Entry* target = &entry;
  connect(animation, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& v) {
    target->progress = v.toReal();
    if (target->frame) {
      applyTransition(target->transition, target->progress, *target->frame, target->barrier,
                      target->cover, rect());
    }
  });
  connect(animation, &QVariantAnimation::finished, this, [target, to, onDone] {
    // Cleared before onDone, so that updateVisibility sees a settled entry and discard does not
    // try to stop the animation that is just reporting its end.
    target->animation = nullptr;
    target->progress = to;
    onDone();
  });
  entry.animation = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::finishEnter(Entry& entry) {
  if (entry.frame) settleTransition(*entry.frame, entry.barrier, rect());
  dropCover(entry);
  // Only now does the new page stand on its own, so the pages it replaced can go.
  for (auto& retired : entry.retired) discard(std::move(retired), std::nullopt);
  entry.retired.clear();
  updateVisibility();
}

// Takes a route already removed from stack_ and plays it out. The caller gets its result at the
// start of the exit, not at the end.
void Navigator::beginExit(std::unique_ptr<Entry> owned, RouteResult result) {
  owned->completion->complete(std::move(result));
  // The leaving route must uncover the stack below it, not the pages it once replaced.
  for (auto& retired : owned->retired) discard(std::move(retired), std::nullopt);
  owned->retired.clear();
  if (owned->frame) owned->frame->setInteractive(false);
  if (owned->barrier) owned->barrier->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (fades(owned->transition)) {
    // The route fades out as a picture of how it looks now, over the live pages under it.
    dropCover(*owned);
    // The picture has to be taken before the frame and barrier are hidden. The cover of an
    // unfinished entry fade is already gone, so it is not in the picture.
    if (transitionsEnabled() && owned->frame && owned->frame->isVisible() && isVisible()) {
      owned->cover = FadeCover::of(*this, FadeCover::Shows::route);
      owned->frame->hide();
      if (owned->barrier) owned->barrier->hide();
    }
  }
  // Refers to the heap object, so it survives moving the pointer into leaving_.
  Entry& entry = *owned;
  leaving_.push_back(std::move(owned));
  restack();
  updateVisibility();
  focusTop();
  animate(entry, 0.0, [this, &entry] {
    auto it = std::find_if(leaving_.begin(), leaving_.end(),
                           [&entry](const auto& candidate) { return candidate.get() == &entry; });
    if (it == leaving_.end()) return;
    std::unique_ptr<Entry> done = std::move(*it);
    // Taken out of the list before discard, so leaving_ does not hold an empty pointer meanwhile.
    leaving_.erase(it);
    discard(std::move(done), std::nullopt);
  });
}

// Final step for an entry: its widgets disappear from view at once, and entries still retired
// under it go the same way.
void Navigator::discard(std::unique_ptr<Entry> entry, RouteResult result) {
  stopAnimation(*entry);
  entry->completion->complete(std::move(result));
  for (auto& retired : entry->retired) discard(std::move(retired), std::nullopt);
  // Deleted from the event loop: the page may be running one of its own slots right now.
  dropCover(*entry);
  for (QWidget* widget :
       {static_cast<QWidget*>(entry->frame.data()), static_cast<QWidget*>(entry->barrier.data())}) {
    if (!widget) continue;
    widget->hide();
    widget->deleteLater();
  }
}

// Takes the unbroken run of dialogs directly above a page, lowest first, and stops at the next
// page. Callers close them in reverse.
std::vector<std::unique_ptr<Navigator::Entry>> Navigator::takeDialogsAbove(std::size_t pageIndex) {
  std::vector<std::unique_ptr<Entry>> dialogs;
  std::size_t end = pageIndex + 1;
  while (end < stack_.size() && stack_[end]->dialog) ++end;
  const auto first = stack_.begin() + static_cast<std::ptrdiff_t>(pageIndex + 1);
  const auto last = stack_.begin() + static_cast<std::ptrdiff_t>(end);
  for (auto it = first; it != last; ++it) dialogs.push_back(std::move(*it));
  stack_.erase(first, last);
  return dialogs;
}

std::size_t Navigator::topPageIndex() const {
  for (std::size_t i = stack_.size(); i > 0; --i) {
    if (!stack_[i - 1]->dialog) return i - 1;
  }
  return kNone;
}

void Navigator::restack() {
  // Each raise puts a widget above its siblings, so the last one raised ends up on top: barrier,
  // then frame, then cover, with leaving routes over the whole stack.
  auto raise = [](Entry& entry) {
    if (entry.barrier) entry.barrier->raise();
    if (entry.frame) entry.frame->raise();
    if (entry.cover) entry.cover->raise();
  };
  for (auto& entry : stack_) {
    for (auto& retired : entry->retired) raise(*retired);
    raise(*entry);
  }
  for (auto& entry : leaving_) raise(*entry);
}

void Navigator::updateVisibility() {
  // Finds the highest opaque entry that is fully in and hides what lies below it. With [A, B, C],
  // all opaque and C still moving, B is the limit: A is hidden, B and C show. Once C is in, only C
  // shows. If there is no such entry, the whole stack is visible.
  std::size_t cover = kNone;
  for (std::size_t i = stack_.size(); i > 0; --i) {
    const Entry& entry = *stack_[i - 1];
    if (entry.opaque && !entry.animation && entry.progress >= 1.0) {
      cover = i - 1;
      break;
    }
  }
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    const bool visible = cover == kNone || i >= cover;
    Entry& entry = *stack_[i];
    if (entry.frame) entry.frame->setVisible(visible);
    if (entry.barrier) entry.barrier->setVisible(visible);
  }
}

void Navigator::focusTop() {
  if (stack_.empty() || !stack_.back()->frame) return;
  PageFrame* top = stack_.back()->frame;
  QWidget* focus = QApplication::focusWidget();
  // Focus already inside the top page stays on its widget.
  if (focus && (focus == top || top->isAncestorOf(focus))) return;
  // Focus is taken only from within this navigator or when nobody has it, so a field elsewhere in
  // the window keeps its input.
  if (!focus || focus == this || isAncestorOf(focus)) top->setFocus(Qt::OtherFocusReason);
}

const RouteInfo* Navigator::infoAt(std::size_t index) const {
  // Any index past the end gives null, which lets callers pass size() - 1 for an empty stack.
  return index < stack_.size() ? &stack_[index]->info : nullptr;
}

void Navigator::notifyPush(const RouteInfo& route, const RouteInfo* previous) {
  for (const auto& observer : observers_) observer->didPush(route, previous);
}
void Navigator::notifyPop(const RouteInfo& route, const RouteInfo* previous) {
  for (const auto& observer : observers_) observer->didPop(route, previous);
}
void Navigator::notifyRemove(const RouteInfo& route, const RouteInfo* previous) {
  for (const auto& observer : observers_) observer->didRemove(route, previous);
}
void Navigator::notifyReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) {
  for (const auto& observer : observers_) observer->didReplace(newRoute, oldRoute);
}

}  // namespace solvane::router
