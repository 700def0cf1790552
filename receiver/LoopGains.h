#pragma once
// The gains of a second-order loop (a proportional-plus-integral filter
// driving an accumulator) for a wanted noise bandwidth, in the discrete form
// of M. Rice, "Digital Communications: A Discrete-Time Approach", C.3:
//   theta = Bn*T / (zeta + 1/(4 zeta)),
//   Kp*Kd = 4 zeta theta / (1 + 2 zeta theta + theta^2),
//   Ki*Kd = 4 theta^2 / (1 + 2 zeta theta + theta^2),
// where T is the loop's update period, zeta its damping and Kd the slope of
// its detector at the lock point (detector output per unit of error).
struct TLoopGains {
    double Kp = 0;  // proportional gain, per unit of detector output
    double Ki = 0;  // integral gain, per unit of detector output
};

// bandwidthT: Bn*T (above 0, well below 0.5); damping above 0; detectorGain not 0.
TLoopGains SecondOrderLoopGains(double bandwidthT, double damping, double detectorGain) noexcept;
