// The run library's relay messages over MPI: a message's kind is its tag,
// its words are 64-bit integers, and every send is buffered (MPI_Isend) so
// the one messaging thread of a process never waits for a receiver.
#pragma once

#include <mpi.h>

#include <list>
#include <vector>

#include "kubalto/run/unit_relay.h"

namespace kubalto::mpi {

class MpiLink final : public run::RelayLink {
 public:
  explicit MpiLink(MPI_Comm comm) : comm_(comm) {}
  ~MpiLink() override;

  void Send(run::RelayMessage message) override;
  bool Receive(run::RelayMessage& message) override;
  bool Flushed() override;

 private:
  struct Pending {
    std::vector<int64_t> words;
    MPI_Request request = MPI_REQUEST_NULL;
  };
  MPI_Comm comm_;
  std::list<Pending> pending_;  // sends not yet completed, their buffers kept
};

}  // namespace kubalto::mpi
