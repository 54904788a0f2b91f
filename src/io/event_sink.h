// Where the operations of a run report what happened, as events. Each report stands alone; an
// action whose outcome comes later holds its line's place in an OrderSlot.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "io/events.h"

namespace sackkpr {

class OrderSlot;

class EventSink {
 public:
  virtual ~EventSink() = default;

  virtual void Report(Event event) = 0;
  // The place of the line of an action whose outcome is known later: what is reported from now
  // on comes after it, so that the lines keep the order of the actions.
  OrderSlot Reserve();

 protected:
  friend class OrderSlot;
  friend class SlotFront;
  virtual size_t Hold() = 0;
  // The place gets the event's line, or none (nullopt).
  virtual void Settle(size_t place, std::optional<Event> event) = 0;
  // What an action reports on its way, right before the line of its place.
  virtual void ReportBefore(size_t place, Event event) = 0;
};

// Reports on the way of an action that holds a place: they come right before its line.
class SlotFront final : public EventSink {
 public:
  SlotFront(EventSink& sink, size_t place) : sink_(sink), place_(place) {}
  void Report(Event event) override { sink_.ReportBefore(place_, std::move(event)); }

 private:
  size_t Hold() override { return sink_.Hold(); }
  void Settle(size_t place, std::optional<Event> event) override {
    sink_.Settle(place, std::move(event));
  }
  void ReportBefore(size_t place, Event event) override {
    sink_.ReportBefore(place, std::move(event));
  }

  EventSink& sink_;
  size_t place_;
};

// A place held in the order of the lines. Filled, it gets the outcome's line; destroyed
// unfilled, it gets none, and the lines behind it go on.
class OrderSlot {
 public:
  OrderSlot() = default;  // holds no place
  OrderSlot(const OrderSlot&) = delete;
  OrderSlot& operator=(const OrderSlot&) = delete;
  OrderSlot(OrderSlot&& other) noexcept
      : sink_(std::exchange(other.sink_, nullptr)), place_(other.place_) {}
  OrderSlot& operator=(OrderSlot&& other) noexcept;
  ~OrderSlot();

  bool held() const { return sink_ != nullptr; }
  // The outcome takes the place, which is free from then on.
  void Fill(Event event) { Settle(std::move(event)); }
  // Where the action reports on its way.
  SlotFront Front() const { return SlotFront(*sink_, place_); }

 private:
  friend class EventSink;
  OrderSlot(EventSink& sink, size_t place) : sink_(&sink), place_(place) {}
  void Settle(std::optional<Event> event);

  EventSink* sink_ = nullptr;
  size_t place_ = 0;
};

inline OrderSlot EventSink::Reserve() { return OrderSlot(*this, Hold()); }

inline OrderSlot& OrderSlot::operator=(OrderSlot&& other) noexcept {
  if (this != &other) {
    Settle(std::nullopt);
    sink_ = std::exchange(other.sink_, nullptr);
    place_ = other.place_;
  }
  return *this;
}

inline void OrderSlot::Settle(std::optional<Event> event) {
  if (sink_ == nullptr) return;
  std::exchange(sink_, nullptr)->Settle(place_, std::move(event));
}

}  // namespace sackkpr
