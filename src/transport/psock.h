// Base stream socket: one non-blocking IPv4 TCP socket whose readiness is
// turned into calls of five virtual handlers by the event pump Sock_Check.
// Nothing waits inside the class; the owner calls the pump over and over.
#ifndef VELTA_TRANSPORT_PSOCK_H
#define VELTA_TRANSPORT_PSOCK_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#define SOCK_STATE_NOTHING 0
#define SOCK_STATE_LISTENING 1
#define SOCK_STATE_OPENING 2
#define SOCK_STATE_SENDPENDING 4
#define SOCK_STATE_CLOSING 8
#define SOCK_STATE_CLOSED 16

#define CONCURRENT_LISTENS 10

class DAsyncSocket {
 public:
  DAsyncSocket();
  virtual ~DAsyncSocket();
  DAsyncSocket(const DAsyncSocket&) = delete;
  DAsyncSocket& operator=(const DAsyncSocket&) = delete;

  virtual void OnAccept(int error);
  virtual void OnSend(int error);
  virtual void OnConnect(int error);
  virtual void OnClose(int error);
  virtual void OnReceive(int error);

  int Create(int port, int ssl);
  int Listen();
  int Accept(DAsyncSocket& other, sockaddr* addr, int* addrlen);
  int Connect(char* address, int port);
  int ShutDown(int how);
  int Close();
  int Send(void* buf, int len);
  int Receive(void* buf, int len);

  int get_socketssl() const { return socketssl; }
  static int GetLastError() { return last_error.load(std::memory_order_relaxed); }
  int Get_Sockfd() const { return sockfd; }

  int GetSockName(sockaddr* addr, int* addrlen);
  void GetSockName(char* text, unsigned short& port);
  void GetPeerName(char* text, unsigned short& port);

  void Sock_Check();
  int CouldSend();
  int CouldReceive();
  int AnyError();
  int SockErr();

 protected:
  static void SetLastError(int e) { last_error.store(e, std::memory_order_relaxed); }

  int port;
  // Atomic so that a wait on the descriptor outside the connection lock
  // (WaitForSend) reads it safely.
  std::atomic<int> sockfd;
  int newfd;
  int wstate;
  int accepted;
  int socketssl;
  sockaddr_in their_addr;

  // The system has one socket; the word is atomic only so that sockets used
  // from different threads (tests, the peer of a loopback) do not race on it.
  static std::atomic<int> last_error;

 private:
  int Probe(short events, short ready);
};

int pem_passwd_cb(char* buf, int size, int rwflag, void* userdata);
void log_do(const char* text);

#endif
