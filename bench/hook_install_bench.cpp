// Hook installation into a large runtime, a scan of every class, and a cached message send.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/hook_registry.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/runtime.h"

namespace {

using objc::Args;
using objc::Sel;
using objc::Value;

constexpr int kClasses = 100000;
constexpr int kTableSizes[] = {12, 10, 9, 3, 3};

Value passThrough(const tl::host::HookSlot& previous, const Value& self, Sel cmd, Args& args) {
  return previous.callPrevious(self, cmd, args);
}

// A runtime of kClasses classes in chains of four, each class with a few own methods; the hooked classes are
// spread through it and half of the entries find their method on a superclass.
struct LargeHost {
  objc::Runtime runtime;
  std::vector<std::vector<tl::host::HookEntry>> tables;
  std::vector<std::string> names;

  LargeHost() {
    names.reserve(kClasses);
    objc::Imp imp = [](const Value& self, Sel, Args&) { return self; };
    for (int i = 0; i < kClasses; ++i) {
      names.push_back("HostClass" + std::to_string(i));
      std::string super = i % 4 == 0 ? "NSObject" : names[i - 1];
      objc::ClassBuilder(names.back(), super)
          .method("method" + std::to_string(i % 4), "v@:", imp)
          .method("viewDidAppear:", "v@:B", imp)
          .build();
    }
    int next = 1;
    for (int size : kTableSizes) {
      std::vector<tl::host::HookEntry>& table = tables.emplace_back();
      for (int e = 0; e < size; ++e, next += 2693) {
        const std::string& cls = names[next % kClasses];
        table.push_back(tl::host::hook(cls, e % 2 ? "viewDidAppear:" : "method0", &passThrough));
      }
    }
  }
};

LargeHost& largeHost() {
  static LargeHost host;
  return host;
}

void BM_InstallFiveTables(benchmark::State& state) {
  LargeHost& host = largeHost();
  for (auto _ : state) {
    tl::host::HookSlots slots;  // fresh slots: every entry installs
    for (const auto& table : host.tables) tl::host::installHookTable(table, slots);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InstallFiveTables)->Unit(benchmark::kMicrosecond);

void BM_ScanAllClasses(benchmark::State& state) {
  LargeHost& host = largeHost();
  objc::Class* ancestor = host.runtime.getClass("HostClass4");
  for (auto _ : state) {
    size_t matches = 0;
    for (objc::Class* cls : objc::allClasses()) matches += objc::isSubclassOf(cls, ancestor) ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_ScanAllClasses)->Unit(benchmark::kMillisecond);

void BM_CachedMessageSend(benchmark::State& state) {
  LargeHost& host = largeHost();
  // The last chain holds no hooked class; method0 is inherited three levels up, so only the cache makes it
  // fast.
  Value object = objc::createInstance(host.runtime.getClass(host.names.back()));
  Sel selector = objc::sel("method0");
  for (auto _ : state) {
    benchmark::DoNotOptimize(objc::send(object, selector, Args{}));
  }
}
BENCHMARK(BM_CachedMessageSend);

}  // namespace
