/*
 * Sends without blocking and polls for arrivals, holding each send's buffer in a list until
 * MPI_Test finds it complete, so Flushed() must have returned true before the link is destroyed.
 */
#include "mpi_link.h"

namespace kubalto::mpi {

MpiLink::~MpiLink() {
  for (Pending& send : pending_) MPI_Request_free(&send.request);
}

void MpiLink::Send(run::RelayMessage message) {
  Pending& send = pending_.emplace_back();
  // The words move into the list node first: MPI may read them after Send returns, and a list node
  // keeps its address.
  send.words = std::move(message.words);
  MPI_Isend(send.words.data(), static_cast<int>(send.words.size()), MPI_INT64_T, message.peer,
            static_cast<int>(message.kind), comm_, &send.request);
  Flushed();  // completes what has gone, keeping the list short
}

bool MpiLink::Receive(run::RelayMessage& message) {
  int arrived = 0;
  MPI_Status status;
  // The probe gives sender, tag and length, so the buffer is sized before the receive takes that
  // message.
  MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, comm_, &arrived, &status);
  if (arrived == 0) return false;
  int count = 0;
  MPI_Get_count(&status, MPI_INT64_T, &count);
  message.peer = status.MPI_SOURCE;
  message.kind = static_cast<run::RelayKind>(status.MPI_TAG);
  message.words.resize(static_cast<size_t>(count));
  MPI_Recv(message.words.data(), count, MPI_INT64_T, status.MPI_SOURCE, status.MPI_TAG, comm_,
           MPI_STATUS_IGNORE);
  return true;
}

bool MpiLink::Flushed() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    int done = 0;
    MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
    it = done != 0 ? pending_.erase(it) : std::next(it);
  }
  return pending_.empty();
}

}  // namespace kubalto::mpi
