// Descriptors whose last close frees what a replaced file held, closed on a few threads of their
// own so that the run does not wait for the disk; every one is closed before the process ends.
#pragma once

#include <pthread.h>

#include <array>
#include <cstddef>

namespace orvandl {

class BackgroundCloses {
 public:
  BackgroundCloses() = default;
  // Waits for every close handed over.
  ~BackgroundCloses();
  BackgroundCloses(const BackgroundCloses&) = delete;
  BackgroundCloses& operator=(const BackgroundCloses&) = delete;

  // Closes fd on a thread of the pool, or at once when no thread can be had or too many closes
  // are waiting already.
  void Close(int fd);
  // Returns once every close handed over is done and the threads are gone; a later Close starts
  // them again. True when any close was handed to a thread since the last Finish.
  bool Finish();

 private:
  // A thread's closes, one queued descriptor after another, until the pool stops.
  static void* CloseQueued(void* closes);
  bool StartThread();

  static constexpr std::size_t ThreadLimit = 3;
  // Closes waiting at most: each holds a descriptor, and a run keeps far below its limit of them.
  static constexpr std::size_t QueueLimit = 64;

  pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t Waiting = PTHREAD_COND_INITIALIZER;
  // The descriptors waiting, in a ring: nothing is allocated, so that the host's construction
  // cannot fail for lack of memory.
  std::array<int, QueueLimit> Queue{};
  std::size_t First = 0;
  std::size_t Count = 0;
  bool Stopping = false;
  std::array<pthread_t, ThreadLimit> Threads{};
  std::size_t Started = 0;
};

}  // namespace orvandl
