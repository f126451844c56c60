/*
 * Translates plain line numbers into termios flags: MakeLineSettings looks up speed and size
 * first, so a refused value leaves the caller's settings untouched, then rebuilds the control
 * flags from a raw base.
 */
#include "host/serial_line_settings.h"

#include <utility>

namespace tarvel {
namespace rux {

namespace {

bool BaudToSpeed(int baud, speed_t* speed) {
  static const std::pair<int, speed_t> kSpeeds[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& entry : kSpeeds) {
    if (entry.first == baud) {
      *speed = entry.second;
      return true;
    }
  }
  return false;
}

bool DataBitsToSize(int data_bits, tcflag_t* size) {
  switch (data_bits) {
    case 5:
      *size = CS5;
      return true;
    case 6:
      *size = CS6;
      return true;
    case 7:
      *size = CS7;
      return true;
    case 8:
      *size = CS8;
      return true;
    default:
      return false;
  }
}

tcflag_t ParityFlags(int parity) {
  switch (parity) {
    case 1:
      return PARENB | PARODD;
    case 2:
      return PARENB;
    case 3:
      // CMSPAR makes the parity bit constant, and PARODD beside it selects 1, the mark.
      return PARENB | PARODD | CMSPAR;
    default:
      return 0;
  }
}

}  // namespace

bool MakeLineSettings(int baud, int parity, int data_bits, int stop_bits, termios* settings) {
  speed_t speed;
  tcflag_t size;
  if (!BaudToSpeed(baud, &speed) || !DataBitsToSize(data_bits, &size)) return false;
  ::cfmakeraw(settings);
  settings->c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  // cfmakeraw leaves CS8 set, so the size bits must be cleared before the new ones are added: CS7
  // combined with CS8 would stay CS8.
  settings->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  settings->c_cflag |= CLOCAL | CREAD | size | ParityFlags(parity) | (stop_bits == 2 ? CSTOPB : 0);
  // With both at 0 a read returns at once with what has arrived, so waiting is up to the caller.
  settings->c_cc[VMIN] = 0;
  settings->c_cc[VTIME] = 0;
  return ::cfsetispeed(settings, speed) == 0 && ::cfsetospeed(settings, speed) == 0;
}

}  // namespace rux
}  // namespace tarvel
