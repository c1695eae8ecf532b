#pragma once
// A thread that owns windows and pumps their messages, for the window
// layer's tests: run() executes a function on it (through a cross-thread
// send) and returns its result. Declare the dialogs it runs before it, so
// they outlive its thread.
#include <functional>
#include <future>
#include <thread>

#include "panel/ui/window.h"

namespace gp::test {

class UiThread {
public:
    UiThread() {
        std::promise<pui::Hwnd> ready;
        thread_ = std::thread([&ready, this] {
            TaskDialog tasks;
            pui::DialogTemplate t;
            t.units = {0, 0, 4, 8};
            tasks.create(t, 0);
            ready.set_value(tasks.hwnd());
            pui::runMessageLoop();
        });
        host_ = ready.get_future().get();
    }
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    template <class Fn>
    auto run(Fn fn) {
        using R = decltype(fn());
        if constexpr (std::is_void_v<R>) {
            std::function<void()> f = fn;
            pui::sendMessage(host_, pui::Message{pui::Msg::User, 0, reinterpret_cast<intptr_t>(&f)});
        } else {
            R result{};
            std::function<void()> f = [&] { result = fn(); };
            pui::sendMessage(host_, pui::Message{pui::Msg::User, 0, reinterpret_cast<intptr_t>(&f)});
            return result;
        }
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    class TaskDialog : public pui::Dialog {
        intptr_t onMessage(const pui::Message& m) override {
            (*reinterpret_cast<std::function<void()>*>(m.lParam))();
            return 0;
        }
    };
    std::thread thread_;
    pui::Hwnd host_ = 0;
};

inline UiThread::~UiThread() {
    run([] { pui::postQuitMessage(0); });
    thread_.join();
}

}  // namespace gp::test
