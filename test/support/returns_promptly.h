/* A guard for calls that must not wait forever: the call runs on a thread of
 * its own, and a call still running after a few seconds counts as hung (its
 * thread is then left behind, with whatever it uses). */
#ifndef RYX_TEST_RETURNS_PROMPTLY_H
#define RYX_TEST_RETURNS_PROMPTLY_H

#include <chrono>
#include <future>
#include <memory>
#include <thread>

template <class Call> bool returns_promptly(Call call) {
    auto              done   = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    std::thread([done, call]() mutable {
        call();
        done->set_value();
    }).detach();
    return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

#endif
