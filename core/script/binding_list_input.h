// Dispatch indices and binding functions of input devices, input masks, their filters, collections and manager,
// listed apart so that each family's bindings live beside their own list.
#pragma once

// X(index, function) for every bound member of the family.
// clang-format off
#define BASEKIT_INPUT_BINDINGS(X) \
    X(319, BindInputDeviceCreateInputMask) \
    X(320, BindInputDeviceInsertResponse) \
    X(321, BindInputDeviceGetCollectionMode) \
    X(322, BindInputDeviceGetEmulateDeviceName) \
    X(323, BindInputDeviceSetSystemAbortWatchSequence) \
    X(324, BindInputDeviceGetSystemAbortWatchSequence) \
    X(325, BindInputDeviceSetUserBreakSequence) \
    X(326, BindInputDeviceGetUserBreakSequence) \
    X(327, BindInputDeviceSetConditionalExitSequence) \
    X(328, BindInputDeviceGetConditionalExitSequence) \
    X(329, BindInputDeviceGetHistory) \
    X(330, BindInputDeviceGetTargets) \
    X(331, BindInputDeviceGetFilterDevices) \
    X(332, BindInputDeviceSetAutoResponseEnabled) \
    X(333, BindInputDeviceGetAutoResponseEnabled) \
    X(334, BindInputDeviceSetAutoResponseTimeLimitLowerBound) \
    X(335, BindInputDeviceGetAutoResponseTimeLimitLowerBound) \
    X(336, BindInputDeviceSetAutoResponseTimeLimitUpperBound) \
    X(337, BindInputDeviceGetAutoResponseTimeLimitUpperBound) \
    X(338, BindInputDeviceSetAutoResponseMaxCountLowerBound) \
    X(339, BindInputDeviceGetAutoResponseMaxCountLowerBound) \
    X(340, BindInputDeviceSetAutoResponseMaxCountUpperBound) \
    X(341, BindInputDeviceGetAutoResponseMaxCountUpperBound) \
    X(342, BindInputDeviceSetAutoResponseCorrectProbability) \
    X(343, BindInputDeviceGetAutoResponseCorrectProbability) \
    X(344, BindInputDeviceSetAutoResponseTimeLimitWhenInfinite) \
    X(345, BindInputDeviceGetAutoResponseTimeLimitWhenInfinite) \
    X(346, BindInputDeviceSetAutoResponseAllowableOverride) \
    X(347, BindInputDeviceGetAutoResponseAllowableOverride) \
    X(348, BindInputDeviceSetAutoResponseDelayBetweenResponses) \
    X(349, BindInputDeviceGetAutoResponseDelayBetweenResponses) \
    X(355, BindInputMaskGetResponses) \
    X(356, BindInputMaskGetAllowableResponse) \
    X(357, BindInputMaskGetCRESP) \
    X(358, BindInputMaskGetRESP) \
    X(359, BindInputMaskGetTimeLimit) \
    X(360, BindInputMaskGetMaxCount) \
    X(361, BindInputMaskGetEndResponseAction) \
    X(362, BindInputMaskGetFlushInputBuffer) \
    X(363, BindInputMaskGetTerminationResponse) \
    X(364, BindInputMaskGetUserTag) \
    X(365, BindInputMaskGetACC) \
    X(366, BindInputMaskGetRT) \
    X(367, BindInputMaskGetRTTime) \
    X(368, BindInputMaskGetStatus) \
    X(369, BindInputMaskSetAutoResponseEnabled) \
    X(370, BindInputMaskGetAutoResponseEnabled) \
    X(371, BindInputMaskGetAutoResponses) \
    X(372, BindInputMaskIsPending) \
    X(373, BindInputMaskTerminate) \
    X(374, BindInputMaskTimeout) \
    X(375, BindInputMaskGetEchoClients) \
    X(376, BindInputMaskAttachFilter) \
    X(377, BindInputMaskDetachFilter) \
    X(406, BindInputMaskCollectionItemByKey) \
    X(407, BindInputMaskCollectionItemByIndex) \
    X(409, BindInputMaskCollectionItemByIndex) \
    X(410, BindInputMaskManagerGetResponses) \
    X(411, BindInputMaskManagerGetCustomInputMasks) \
    X(412, BindInputMaskManagerIsPending) \
    X(413, BindInputMaskManagerTerminate) \
    X(414, BindInputMaskManagerTimeout) \
    X(415, BindInputMaskManagerReset) \
    X(647, BindCInputMask) \
    X(648, BindCInputMaskFilter) \
    X(649, BindCInputMaskCollection) \
    X(650, BindCInputMaskManager)
// clang-format on

// X(class) for every cast of the family's classes; the binding functions are
// defined with BASEKIT_DEFINE_CAST where the classes' headers are included.
#define BASEKIT_INPUT_CASTS(X) \
    X(CInputMask) \
    X(CInputMaskFilter) \
    X(CInputMaskCollection) \
    X(CInputMaskManager)
