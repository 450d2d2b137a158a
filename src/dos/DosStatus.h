// The answers of the DOS services, as DOS gives them: an error code, an extended reason, or a
// device failure. The host primitives answer in the same words, so that the DOS layer passes a
// host's refusal on as it stands.
#pragma once

#include <cstdint>

namespace orvandl {

// DOS error codes that a service can answer with.
namespace DosCode {
constexpr std::uint16_t FileNotFound = 0x02;
constexpr std::uint16_t PathNotFound = 0x03;
constexpr std::uint16_t TooManyOpenFiles = 0x04;
constexpr std::uint16_t AccessDenied = 0x05;
constexpr std::uint16_t InvalidHandle = 0x06;
// The host ran out of memory for the service: any service may answer it.
constexpr std::uint16_t InsufficientMemory = 0x08;
constexpr std::uint16_t InvalidDrive = 0x0F;
constexpr std::uint16_t NotSameDevice = 0x11;
constexpr std::uint16_t NoMoreFiles = 0x12;
// Close: bytes the host had held back did not all fit on the disk (a short write met late).
constexpr std::uint16_t DiskFull = 0x27;
}  // namespace DosCode

// Extended reasons (function 59h) that the callers tell apart.
namespace DosReason {
constexpr std::uint8_t SharingViolation = 0x20;
constexpr std::uint8_t LockViolation = 0x21;
constexpr std::uint8_t CannotMakeEntry = 0x52;
}  // namespace DosReason

// What a failing device reports (the critical-error notification); one failure may report several.
namespace DeviceCondition {
constexpr std::uint16_t SharedOrLocked = 1 << 0;
constexpr std::uint16_t WriteProtected = 1 << 1;
constexpr std::uint16_t InvalidUnit = 1 << 2;
constexpr std::uint16_t OutOfPaper = 1 << 3;
constexpr std::uint16_t WriteFault = 1 << 4;
constexpr std::uint16_t NotReady = 1 << 5;
constexpr std::uint16_t UnknownMedium = 1 << 6;
constexpr std::uint16_t CharacterDeviceNotReady = 1 << 7;
constexpr std::uint16_t OtherFailure = 1 << 8;
}  // namespace DeviceCondition

// The answer of a service. When Device is not 0 a device failed during the access, which was
// abandoned; Code and Reason then mean nothing.
struct DosStatus {
  std::uint16_t Code = 0;
  std::uint8_t Reason = 0;
  std::uint16_t Device = 0;

  constexpr bool Ok() const { return Code == 0 && Device == 0; }
  // A refusal because another program has the file in use or locked.
  constexpr bool InUse() const { return Reason == DosReason::SharingViolation || Reason == DosReason::LockViolation; }
  static constexpr DosStatus Failure(std::uint16_t code, std::uint8_t reason = 0) { return {code, reason, 0}; }
  static constexpr DosStatus DeviceFailure(std::uint16_t conditions) { return {0, 0, conditions}; }
};

// The answers the services give most, by name.
namespace DosAnswer {
inline constexpr DosStatus Ok{};
inline constexpr DosStatus FileNotFound = DosStatus::Failure(DosCode::FileNotFound);
inline constexpr DosStatus PathNotFound = DosStatus::Failure(DosCode::PathNotFound);
inline constexpr DosStatus TooManyOpenFiles = DosStatus::Failure(DosCode::TooManyOpenFiles);
inline constexpr DosStatus AccessDenied = DosStatus::Failure(DosCode::AccessDenied);
inline constexpr DosStatus InUse = DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation);
inline constexpr DosStatus InvalidHandle = DosStatus::Failure(DosCode::InvalidHandle);
inline constexpr DosStatus OutOfMemory = DosStatus::Failure(DosCode::InsufficientMemory);
inline constexpr DosStatus InvalidDrive = DosStatus::Failure(DosCode::InvalidDrive);
inline constexpr DosStatus NoMoreFiles = DosStatus::Failure(DosCode::NoMoreFiles);
inline constexpr DosStatus DiskFull = DosStatus::Failure(DosCode::DiskFull);
}  // namespace DosAnswer

}  // namespace orvandl
