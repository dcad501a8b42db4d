/*
 * Keeps for each thread the owner of the running code and one mark, which pairs an exception with
 * the owner it was raised under. Scopes change the running owner, catch blocks set the mark, and a
 * later handler asks for it by exception_ptr. A newly marked exception displaces the earlier mark.
 */
#include "platform/objc/code_owner.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/objc/exception.h"

namespace objc {
namespace {

thread_local CodeOwner running = CodeOwner::App;
// The last exception marked on this thread. Kept alive by the pointer, so that no other exception can take
// its address while the mark stands.
thread_local std::exception_ptr marked;
thread_local CodeOwner markedOwner = CodeOwner::App;

std::string demangled(const std::type_info* type) {
  if (!type) return "unknown exception";
  int status = 0;
  // The demangler returns a malloc'd buffer, so it is released with free. If it fails, the raw
  // type name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

}  // namespace

CodeOwner runningCodeOwner() {
  return running;
}

// The old owner is saved before the body overwrites it, so nested scopes unwind correctly when
// they end in reverse order.
RunningAs::RunningAs(CodeOwner owner) : previous_(running) {
  running = owner;
}

RunningAs::~RunningAs() {
  running = previous_;
}

void markCurrentException(CodeOwner owner) {
  std::exception_ptr current = std::current_exception();
  // An exception leaving a Library scope inside an App scope arrives here twice; the second time
  // it equals the mark, so Library stays.
  if (!current || current == marked) return;
  marked = std::move(current);
  markedOwner = owner;
}

CodeOwner raisedIn(const std::exception_ptr& exception, CodeOwner unmarked) {
  return exception && exception == marked ? markedOwner : unmarked;
}

void forgetExceptionMark() {
  marked = nullptr;
}

void forgetExceptionMark(const std::exception_ptr& exception) {
  if (exception && exception == marked) marked = nullptr;
}

ExceptionDescription describeException(const std::exception_ptr& exception) {
  if (!exception) return {};
  try {
    // An exception_ptr does not show its type, so it is thrown again and the handlers sort it out.
    std::rethrow_exception(exception);
  } catch (const Exception& e) {
    return {e.name(), e.reason()};
  } catch (const std::exception& e) {
    // typeid on the reference gives the thrown type, not std::exception itself.
    return {demangled(&typeid(e)), e.what()};
  } catch (...) {
    return {demangled(abi::__cxa_current_exception_type()), ""};
  }
}

}  // namespace objc
