// The streaming calls in progress (copies, Attach streams), so that the server's
// shutdown can end them at once: a call blocked on a client that neither reads
// nor sends would otherwise hold up the shutdown for as long as the client stalls.
#pragma once

#include <grpcpp/grpcpp.h>

#include <mutex>
#include <set>

namespace kavrel_server {

class StreamingCalls {
 public:
  // A call's membership for its scope; a call that begins after cancelAll() is
  // cancelled at once.
  class Member {
   public:
    Member(StreamingCalls& calls, grpc::ServerContext& context) : calls_(calls), context_(context) {
      std::lock_guard<std::mutex> lock(calls_.mutex_);
      if (calls_.cancelled_) context_.TryCancel();
      calls_.contexts_.insert(&context_);
    }
    ~Member() {
      std::lock_guard<std::mutex> lock(calls_.mutex_);
      calls_.contexts_.erase(&context_);
    }
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

   private:
    StreamingCalls& calls_;
    grpc::ServerContext& context_;
  };

  void cancelAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    for (grpc::ServerContext* context : contexts_) context->TryCancel();
  }

 private:
  std::mutex mutex_;
  std::set<grpc::ServerContext*> contexts_;
  bool cancelled_ = false;
};

}  // namespace kavrel_server
