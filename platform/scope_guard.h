// Scope guards: the undo of a scope's temporary change, run when the scope
// ends instead of by hand on every way out.
//
//   guard            runs                               its own failure
//   ---------------  ---------------------------------  -----------------------------
//   RestoreValue<T>  puts a variable's saved value back  none (an assignment)
//                    at scope exit, however left
//   ScopeExit<F>     an action at scope exit, however    must not fail (pointers,
//                    left                                flags, counters)
//   OnFailure<F>     an undo only when the scope is      dropped: the exception
//                    left by an exception; Commit()      leaving the scope is the
//                    disarms it                          one reported
//   ReleaseAtExit<F> a release that may fail (an         raised by Release(); dropped
//                    unlock): Release() runs it where    when the destructor runs it
//                    the code says, the destructor       while an exception leaves
//                    when an exception leaves first      the scope
//
// Invariants: a destructor never throws. A ReleaseAtExit still armed when
// its scope ends normally is a missing Release() (asserted); it is then
// released quietly.
#pragma once

#include <cassert>
#include <exception>
#include <utility>

namespace orvex {

template <typename T>
class RestoreValue {
 public:
  // Saves the variable's value.
  explicit RestoreValue(T& variable) : variable_(variable), saved_(variable) {}
  // Saves the variable's value and gives it value for the scope.
  RestoreValue(T& variable, T value)
      : variable_(variable), saved_(std::exchange(variable, std::move(value))) {}
  ~RestoreValue() { variable_ = std::move(saved_); }
  RestoreValue(const RestoreValue&) = delete;
  RestoreValue& operator=(const RestoreValue&) = delete;

  const T& Saved() const { return saved_; }

 private:
  T& variable_;
  T saved_;
};

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

template <typename Undo>
class OnFailure {
 public:
  explicit OnFailure(Undo undo) : undo_(std::move(undo)), exceptions_(std::uncaught_exceptions()) {}
  ~OnFailure() {
    if (!armed_ || std::uncaught_exceptions() <= exceptions_) return;
    try {
      undo_();
    } catch (...) {
      // The scope's own exception is the one to report.
    }
  }
  OnFailure(const OnFailure&) = delete;
  OnFailure& operator=(const OnFailure&) = delete;

  // The scope's work stands: no undo even if an exception follows.
  void Commit() { armed_ = false; }

 private:
  Undo undo_;
  int exceptions_;
  bool armed_ = true;
};

template <typename Action>
class ReleaseAtExit {
 public:
  // armed false: nothing was taken, nothing is released.
  explicit ReleaseAtExit(Action release, bool armed = true)
      : release_(std::move(release)), exceptions_(std::uncaught_exceptions()), armed_(armed) {}
  ~ReleaseAtExit() {
    if (!armed_) return;
    assert(std::uncaught_exceptions() > exceptions_ && "scope left normally without Release()");
    try {
      release_();
    } catch (...) {
      // Unwinding already: the exception leaving the scope is the one to report.
    }
  }
  ReleaseAtExit(const ReleaseAtExit&) = delete;
  ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;

  // Releases now; a failure is raised here. Disarmed first, so a release
  // that fails is not tried a second time by the destructor.
  void Release() {
    if (!armed_) return;
    armed_ = false;
    release_();
  }
  bool Armed() const { return armed_; }

 private:
  Action release_;
  int exceptions_;
  bool armed_;
};

}  // namespace orvex
