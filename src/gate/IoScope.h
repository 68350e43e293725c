#pragma once
// One stage of one message's file work. It begins with the latch empty,
// and at its end the failure the latch holds, if any, is noted in that
// message's outcome and the latch is emptied: no code can reach another
// message, and no stage has to hand its failure on itself. Within the
// stage a failure makes every further file operation do nothing, so only a
// decision that must not rest on a failed answer asks Ok().

#include <cassert>

#include "gate/Judgement.h"
#include "platform/IoErrorLatch.h"

namespace gate {

class IoScope {
 public:
  IoScope(IoErrorLatch& io, Outcome* outcome) : io_(io), outcome_(outcome) {
    assert(io_.Held() == 0 && "a failure of another stage was left in the latch");
  }
  ~IoScope() {
    outcome_->Failed(io_.Held(), io_.FailedPath());
    static_cast<void>(io_.TakeIoError());
  }
  IoScope(const IoScope&) = delete;
  IoScope& operator=(const IoScope&) = delete;

  // Whether no operation of the stage has failed so far.
  bool Ok() const { return io_.Held() == 0; }

 private:
  IoErrorLatch& io_;
  Outcome* outcome_;
};

}  // namespace gate
