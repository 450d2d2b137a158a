// The threads block every signal, so that breaks still reach the program's own thread, and they
// touch nothing but the queue and the descriptors handed to them.
#include "BackgroundCloses.h"

#include <signal.h>
#include <unistd.h>

namespace orvandl {
namespace {

// A close needs little stack; the default (8 MiB of address space each) would count against a
// limited address space.
constexpr std::size_t StackSize = 256 * 1024;

}  // namespace

BackgroundCloses::~BackgroundCloses() { Finish(); }

bool BackgroundCloses::StartThread() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, StackSize);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const bool started = pthread_create(&Threads[Started], &attributes, CloseQueued, this) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  if (started) ++Started;
  return started;
}

void BackgroundCloses::Close(int fd) {
  pthread_mutex_lock(&Lock);
  // A thread more when a close is still waiting for the ones there are, up to the limit.
  if (Started < ThreadLimit && (Started == 0 || Count > 0)) StartThread();
  const bool queued = Started > 0 && Count < QueueLimit;
  if (queued) {
    Queue[(First + Count++) % QueueLimit] = fd;
    pthread_cond_signal(&Waiting);
  }
  pthread_mutex_unlock(&Lock);
  if (!queued) close(fd);
}

void* BackgroundCloses::CloseQueued(void* closes) {
  BackgroundCloses& self = *static_cast<BackgroundCloses*>(closes);
  pthread_mutex_lock(&self.Lock);
  for (;;) {
    while (!self.Stopping && self.Count == 0) pthread_cond_wait(&self.Waiting, &self.Lock);
    if (self.Count == 0) break;
    const int fd = self.Queue[self.First];
    self.First = (self.First + 1) % QueueLimit;
    --self.Count;
    pthread_mutex_unlock(&self.Lock);
    // Its answer tells nothing: the file was only read, and its name is gone.
    close(fd);
    pthread_mutex_lock(&self.Lock);
  }
  pthread_mutex_unlock(&self.Lock);
  return nullptr;
}

bool BackgroundCloses::Finish() {
  pthread_mutex_lock(&Lock);
  const std::size_t started = Started;
  Stopping = true;
  pthread_cond_broadcast(&Waiting);
  pthread_mutex_unlock(&Lock);
  for (std::size_t index = 0; index < started; ++index) pthread_join(Threads[index], nullptr);
  pthread_mutex_lock(&Lock);
  Started = 0;
  Stopping = false;
  pthread_mutex_unlock(&Lock);
  return started > 0;
}

}  // namespace orvandl
