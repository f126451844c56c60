#ifndef QUENLO6_HX_SERIAL_PORT_API_H_
#define QUENLO6_HX_SERIAL_PORT_API_H_

#include "quenlo6/export.h"

// A serial port (a tty) that owns its descriptor: it moves but does not copy,
// and it is closed once, by Close or by the destructor. Its operations serve
// the classes built on it.
class SerialPort {
 public:
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

 protected:
  // Read time-outs follow the serial drivers' rules: a read ends when all
  // bytes asked for arrived, when the interval passes between two bytes after
  // the first, or when the total (multiplier per byte asked for plus the
  // constant) passes. Writes end after their own total.
  struct Timeouts {
    int read_interval_ms = 1000;
    int read_total_multiplier_ms = 500;
    int read_total_constant_ms = 5000;
    int write_total_multiplier_ms = 500;
    int write_total_constant_ms = 2000;
  };

  SerialPort();
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  ~SerialPort();

  // Raw mode without flow control. Parity: 0 none, 1 odd, 2 even, 3 mark,
  // other values none. Stop bits: 1 one, 2 two, 3 one and a half (which a
  // Linux tty cannot do, so it is refused), other values one.
  bool Open(const char* name, int baud, int parity, int data_bits, int stop_bits, int synchronous);
  // Closing a closed port does nothing.
  void Close();
  // Bytes written; 0 on failure.
  int Write(const void* bytes, int count);
  // Bytes read within the time-outs; 0 on failure.
  int Read(void* buffer, int count);
  // Builds the command's frame and writes it (nothing for a command that
  // builds no frame).
  void SendCommand(int argument_count, int command, int argument);
  // One read attempt; every whole frame that arrived is printed.
  void ReceiveEvents();

  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  int handle() const { return handle_; }

 private:
  int handle_;
  int synchronous_;
  Timeouts timeouts_;
};

// Steers a microphone-array board on a serial port. The board's answers are
// printed on standard output, not returned. Not for use from two threads at
// once.
class QUENLO6_EXPORT HxSerialPortApi : public SerialPort {
 public:
  HxSerialPortApi();
  HxSerialPortApi(HxSerialPortApi&& other) noexcept;
  HxSerialPortApi& operator=(HxSerialPortApi&& other) noexcept;
  // Closes the port when it is still open.
  ~HxSerialPortApi();

  // 115200 baud, no parity, 8 data bits, 1 stop bit.
  bool open(const char* port_name);
  void close();
  // Sets the beamforming direction, then prints what the board answers.
  void setBeamDir(int direction);
  // Asks for the beamforming status, then prints what the board answers.
  void getBeamDir();
};

#endif  // QUENLO6_HX_SERIAL_PORT_API_H_
