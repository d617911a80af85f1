// Whether the compositor took a selection: a data source of our own set as the
// selection, and one round trip, in which either the source is cancelled (refused) or
// our data device is told of a selection offering exactly our types (taken), as
// wayland_selection.h states in full. Also what ends a selection we held: the cancel of
// its source.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/wayland/wayland_selection_impl.h"

namespace tableclip {
namespace {

// The types of our text. The compositor's X11 bridge offers them to X programs as
// UTF8_STRING and TEXT.
const std::vector<std::string> kTypes = {"text/plain;charset=utf-8", "text/plain"};

void SourceTarget(void*, wl_data_source*, const char*) {}
void SourceDropPerformed(void*, wl_data_source*) {}
void SourceDndFinished(void*, wl_data_source*) {}
void SourceAction(void*, wl_data_source*, uint32_t) {}
void OfferSourceActions(void*, wl_data_offer*, uint32_t) {}
void OfferAction(void*, wl_data_offer*, uint32_t) {}

}  // namespace

void WaylandSelection::Impl::TakeRequest() {
  QByteArray text;
  {
    std::lock_guard lock(mutex_);
    if (start_noted_) {
      start_noted_ = false;
      start_ = Now();
    }
    if (!request_ || checking_ != nullptr) return;
    text = std::move(*request_);
    request_.reset();
    checking_for_ = requests_;
  }
  // A copy whose start nobody marked starts here.
  const CopyStart start = start_.value_or(Now());
  start_.reset();
  if (start.foreign) {
    // Compositors that compare serials would refuse it; those that do not would let it
    // overwrite the newer text.
    std::lock_guard lock(mutex_);
    answer_for_ = checking_for_;
    answer_ = false;
    answered_.notify_all();
    return;
  }
  checking_ = wl_data_device_manager_create_data_source(manager_);
  static const wl_data_source_listener source_listener = {
      &SourceTarget,        &Impl::SourceSend,  &Impl::SourceCancelled,
      &SourceDropPerformed, &SourceDndFinished, &SourceAction};
  wl_data_source_add_listener(checking_, &source_listener, this);
  for (const std::string& type : kTypes) wl_data_source_offer(checking_, type.c_str());
  sources_.push_back({checking_, std::move(text)});
  check_seen_ = false;
  check_cancelled_ = false;
  wl_data_device_set_selection(device_, checking_, start.serial);
  check_ = wl_display_sync(wrapper_);
  static const wl_callback_listener check_listener = {&Impl::CheckDone};
  wl_callback_add_listener(check_, &check_listener, this);
}

WaylandSelection::Impl::CopyStart WaylandSelection::Impl::Now() const {
  // Before any press (none came yet), the newest serial: a compositor asks for one.
  return press_.value_or(CopyStart{serial_, false});
}

void WaylandSelection::Impl::ForeignSelection() {
  if (press_) press_->foreign = true;
  if (start_) start_->foreign = true;
}

void WaylandSelection::Impl::CheckDone(void* data, wl_callback* callback, uint32_t) {
  auto* self = static_cast<Impl*>(data);
  wl_callback_destroy(callback);
  self->check_ = nullptr;
  // Compositors tell only the client with the keyboard of a new selection: without it
  // (a reader's window has it for a moment, say) silence is no refusal, a cancel is.
  self->Finish(!self->check_cancelled_ && (self->check_seen_ || !self->focused_));
}

void WaylandSelection::Impl::Finish(bool taken) {
  wl_data_source* const source = checking_;
  checking_ = nullptr;
  std::lock_guard lock(mutex_);
  if (checking_for_ != awaited_) taken = false;
  if (!taken && !check_cancelled_) {
    // Ignored by the compositor: nobody will ever ask this source for its text.
    std::erase_if(sources_, [&](const Source& s) { return s.source == source; });
    wl_data_source_destroy(source);
  }
  if (taken) {
    owned_source_ = source;
    owned_ = true;
  }
  answer_for_ = checking_for_;
  answer_ = taken;
  answered_.notify_all();
}

void WaylandSelection::Impl::SourceCancelled(void* data, wl_data_source* source) {
  auto* self = static_cast<Impl*>(data);
  std::erase_if(self->sources_, [&](const Source& s) { return s.source == source; });
  wl_data_source_destroy(source);
  if (source == self->checking_) {
    self->check_cancelled_ = true;
    return;
  }
  if (source == self->owned_source_) {
    self->owned_source_ = nullptr;
    // Replaced by another program, unless by a selection of ours being set.
    if (self->checking_ == nullptr) self->ForeignSelection();
    std::lock_guard lock(self->mutex_);
    self->owned_ = false;
    self->Tell();
  }
}

void WaylandSelection::Impl::DataOffer(void* data, wl_data_device*, wl_data_offer* offer) {
  auto* self = static_cast<Impl*>(data);
  static const wl_data_offer_listener offer_listener = {&Impl::OfferType, &OfferSourceActions,
                                                        &OfferAction};
  wl_data_offer_add_listener(offer, &offer_listener, self);
  self->offers_.push_back({offer, {}});
}

void WaylandSelection::Impl::OfferType(void* data, wl_data_offer* offer, const char* type) {
  auto* self = static_cast<Impl*>(data);
  for (OfferTypes& known : self->offers_) {
    if (known.offer == offer) known.types.emplace_back(type);
  }
}

void WaylandSelection::Impl::Selection(void* data, wl_data_device*, wl_data_offer* offer) {
  auto* self = static_cast<Impl*>(data);
  if (self->checking_ == nullptr && self->owned_source_ == nullptr && offer != nullptr &&
      !self->moved_within_) {
    self->ForeignSelection();
  }
  if (self->checking_ != nullptr && offer != nullptr) {
    for (OfferTypes& known : self->offers_) {
      if (known.offer != offer) continue;
      std::vector<std::string> types = known.types;
      std::sort(types.begin(), types.end());
      std::vector<std::string> ours = kTypes;
      std::sort(ours.begin(), ours.end());
      self->check_seen_ = types == ours;
    }
  }
  self->DropOffers();
}

void WaylandSelection::Impl::DropOffers() {
  for (const OfferTypes& known : offers_) wl_data_offer_destroy(known.offer);
  offers_.clear();
}

}  // namespace tableclip
