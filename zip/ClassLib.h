#pragma once

#include <string>

#include "platform/Exception.h"

namespace zip {

// The few pieces of the class library that the zip engine's types build on:
// a root object that knows its class name (object lists stream items by
// it), the persistent base with its assignment protocol, and the error
// classes of lists, streams and assignments.

class TObject {
 public:
  virtual ~TObject() = default;
  virtual std::string ClassName() const { return "TObject"; }
};

class EListError : public platform::Exception {
 public:
  using Exception::Exception;
};

class EClassNotFound : public platform::Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public platform::Exception {
 public:
  using Exception::Exception;
};

class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// "Cannot assign a X to a Y", as the class library words it.
class EAssignError : public platform::Exception {
 public:
  using Exception::Exception;
};

class TPersistent : public TObject {
 public:
  std::string ClassName() const override { return "TPersistent"; }
  // Copies source into this object. A class that does not know the source's
  // class hands the job to the source's AssignTo; when neither knows the
  // other, EAssignError.
  virtual void Assign(const TPersistent& source);

 protected:
  virtual void AssignTo(TPersistent& destination) const;
};

}  // namespace zip
