// The test peer's side of the payload encodings: what a frame of each send
// mode carries, built and undone by the rules of the framing, with the peer's
// own pair of BSD dictionaries.
#ifndef VELTA_TESTS_SUPPORT_PEER_CODEC_H
#define VELTA_TESTS_SUPPORT_PEER_CODEC_H

#include <cstring>
#include <mutex>
#include <string>

#include "frame_peer.h"
#include "transport/bsd.h"
#include "transport/rle.h"
#include "transport/crypt/crypt.h"

class PeerCodec {
 public:
  PeerCodec() : tx_(bsd_comp_alloc()), rx_(bsd_decomp_alloc()) { Reset(); }
  ~PeerCodec() {
    bsd_free(tx_);
    bsd_free(rx_);
  }
  PeerCodec(const PeerCodec&) = delete;
  PeerCodec& operator=(const PeerCodec&) = delete;

  // Both dictionaries start afresh, as at every new connection.
  void Reset() {
    bsd_comp_init(tx_, 1, 0, 0);
    bsd_decomp_init(rx_, 1, 0, 0);
  }

  // The send modes, numbered as the wire's writers number them: ciphered,
  // plain, compressed, compressed then ciphered.
  enum Mode { kCipher = 0, kPlain = 1, kCompress = 2, kCompressCipher = 3 };

  // The frame that a writer in the given mode sends for msg.
  std::string Encode(int mode, const std::string& msg) {
    std::string marker = "QVCP";
    std::string body = msg;
    bool compress = mode == kCompress || mode == kCompressCipher;
    bool cipher = mode == kCipher || mode == kCompressCipher;
    if (compress && !msg.empty()) {
      if (msg.size() >= 1024 && msg.size() <= 2048) {
        std::memset(in_, 0, sizeof in_);
        std::memcpy(in_, msg.data(), msg.size());
        unsigned short n = RLE_Compression(in_, out_, static_cast<unsigned short>(msg.size()));
        if (n < msg.size()) {
          marker = "QVRC";
          body.assign(reinterpret_cast<char*>(out_), n);
        }
      } else {
        std::string in = msg;
        int n = bsd_compress(tx_, reinterpret_cast<unsigned char*>(&in[0]), big_,
                             static_cast<int>(in.size()), sizeof big_);
        if (n < static_cast<int>(msg.size())) {
          marker = "QVBC";
          body.assign(reinterpret_cast<char*>(big_), static_cast<size_t>(n));
        } else {
          marker = "QVNC";
        }
      }
    }
    if (cipher && !msg.empty()) {
      static const char* const kCiphered[][2] = {
          {"QVCP", "QVCE"}, {"QVBC", "QVBE"}, {"QVNC", "QVNE"}, {"QVRC", "QVRE"}};
      for (const auto& m : kCiphered)
        if (marker == m[0]) {
          marker = m[1];
          break;
        }
      std::memcpy(big_, body.data(), body.size());
      std::lock_guard<std::mutex> hold(CryptLock());
      int growth = crypt_encrypt_data(0, reinterpret_cast<char*>(big_), 3, 0,
                                      static_cast<unsigned short>(body.size()));
      body.assign(reinterpret_cast<char*>(big_), body.size() + static_cast<size_t>(growth));
    }
    return MakeFrame(marker, body);
  }

  // Undoes a frame by its marker; false when it does not decode.
  bool Decode(const Frame& f, std::string* msg) {
    std::string p = f.payload;
    const std::string& m = f.marker;
    if (m == "QVCE" || m == "QVNE" || m == "QVBE" || m == "QVRE") {
      if (p.size() < 20) return false;
      std::lock_guard<std::mutex> hold(CryptLock());
      int growth = crypt_decrypt_data(0, &p[0], 3, 0, static_cast<unsigned short>(p.size()));
      if (growth < 0 || static_cast<size_t>(growth) > p.size()) return false;
      p.resize(p.size() - static_cast<size_t>(growth));
    }
    if (m == "QVCP" || m == "QVCE") {
      *msg = p;
    } else if (m == "QVNC" || m == "QVNE") {
      *msg = p;
      bsd_incomp(rx_, reinterpret_cast<unsigned char*>(&p[0]), static_cast<int>(p.size()));
    } else if (m == "QVBC" || m == "QVBE") {
      int n = bsd_decompress(rx_, reinterpret_cast<unsigned char*>(&p[0]), static_cast<int>(p.size()),
                             big_, sizeof big_);
      if (n == DECOMP_FATALERROR) return false;
      msg->assign(reinterpret_cast<char*>(big_), static_cast<size_t>(n));
    } else if (m == "QVRC" || m == "QVRE") {
      if (p.size() > sizeof in_) return false;
      std::memcpy(in_, p.data(), p.size());
      unsigned short n = RLE_Decompression(in_, out_, 0, static_cast<int>(p.size()), sizeof out_);
      if (n == 0) return false;
      msg->assign(reinterpret_cast<char*>(out_), n);
    } else {
      return false;
    }
    return true;
  }

 private:
  // The cipher works in process-wide key and work areas, so codecs on
  // different threads (a scripted server and its client) take turns.
  static std::mutex& CryptLock() {
    static std::mutex m;
    return m;
  }

  void* tx_;
  void* rx_;
  alignas(8) unsigned char in_[4096];
  alignas(8) unsigned char out_[4096];
  unsigned char big_[70000];
};

#endif
