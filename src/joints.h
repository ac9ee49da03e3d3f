// The arm model: a singly linked chain of joints, each with the eased state that is drawn.
// Free of GL so that it can be exercised without a display.
#pragma once

#include <memory>
#include <string>

class Fl_Valuator;
class Joint;

// The values actually drawn for one joint. They trail the joint's targets and catch up
// one step per frame through closer().
class VJoint {
public:
  // Note the argument order differs from the field order.
  VJoint(double angleY, double angleZ, double length);

  double getAngleY() const { return angleY; }
  double getAngleZ() const { return angleZ; }
  double getLength() const { return length; }

  // One easing step toward the targets of `joint`: moves only the first component that
  // differs (angle Y, then angle Z, then length) by at most one step, never past it.
  void closer(const Joint *joint);

private:
  double angleZ;
  double angleY;
  double length;
};

class Joint {
public:
  Joint(Fl_Valuator *valuator, double length, double angleY, double angleZ, Joint *connected);
  // Detaches the slider from its group before destroying it; the successor is left alone.
  virtual ~Joint();
  Joint(const Joint &) = delete;
  Joint &operator=(const Joint &) = delete;

  Joint *getConnected() const { return connected; }
  // Links `next` after this joint; refuses (false) when this joint already has a successor.
  bool addConnection(Joint *next);
  // Destroys the successor only when it is the tip; false and no change otherwise.
  bool removeConnection();

  double getLength() const { return length; }
  double getAngleY() const { return angleY; }
  double getAngleZ() const { return angleZ; }

  // Exact equality of drawn and target values; a NaN anywhere keeps it false.
  bool upToDate() const;
  // Copies the slider's value into the one target this kind drives.
  virtual void update() = 0;
  std::string str() const;

protected:
  double length;
  double angleY;
  double angleZ;

private:
  Joint *connected;

public:
  Fl_Valuator *valuator; // the joint's slider, owned
  std::unique_ptr<VJoint> vjoint;
};

// The slider drives the link length, 0..maxPrismaticLen.
class Prismatic : public Joint {
public:
  Prismatic(Fl_Valuator *valuator, double length, double angleY, double angleZ, Joint *connected);
  void update() override;
};

// The slider drives the angle about Y, 0..360.
class RotaryY : public Joint {
public:
  RotaryY(Fl_Valuator *valuator, double length, double angleY, double angleZ, Joint *connected);
  void update() override;
};

// The slider drives the angle about Z, -rotZLim..rotZLim.
class RotaryZ : public Joint {
public:
  RotaryZ(Fl_Valuator *valuator, double length, double angleY, double angleZ, Joint *connected);
  void update() override;
};
