// Where onboarding goes once the operator is signed in or has saved a manual destination.
#pragma once

enum class OnboardingStep {
    // Close every page above the first; the root shows what now applies.
    backToFirst,
    // This page gives way to the PIN set-up, offered once as the last step.
    offerLock,
};

// The PIN set-up is offered only to an operator who has no PIN and was never offered one.
inline OnboardingStep stepAfterOnboarding(bool hasPin, bool prompted) {
    return hasPin || prompted ? OnboardingStep::backToFirst : OnboardingStep::offerLock;
}
