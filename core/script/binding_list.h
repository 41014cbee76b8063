// The list of BaseKit's binding functions by dispatch index:
// X(index, function) for every index that Register declares and that has a
// binding. Indices that are not listed (0, the unused 579, and items whose
// objects this build does not have) stay empty and raise "Internal Error".
#pragma once

#include "core/advisor/advisor_bindings.h"
#include "core/object/color.h"
#include "core/script/binding_list_input.h"
#include "core/script/binding_list_rte.h"
#include "core/script/binding_list_run.h"
#include "core/script/bindings.h"

// The cast functions of the classes that exist, by the class name.
#define BASEKIT_CASTS(X) \
    X(CDevice) \
    X(CDeviceManager) \
    X(CEchoClient) \
    X(CEchoClientCollection) \
    X(CEchoClientManager) \
    X(CSummation) \
    X(CLoggableSummation) \
    X(CLoggableSummationCollection) \
    X(CInputDevice) \
    X(CInputFilterDevice) \
    X(CInputHistoryManager) \
    X(CResponseData) \
    X(CResponseDataCollection) \
    X(CRteCollection) \
    X(CRteVersion) \
    X(CRteColor) \
    X(CSimpleContext) \
    X(CStartupInfo) \
    X(CStartupInfoFile) \
    X(CAutoResponse) \
    X(CAutoResponseCollection) \
    X(CInt64) \
    X(CTarget) \
    X(CTargetRect) \
    X(CTargetCircle) \
    X(CTargetManager) \
    X(CTargetManagerNotSupported) \
    X(CTargetCollection) \
    X(CTargetObservation) \
    X(CTargetObservationManager) \
    X(CTargetResponse) \
    X(CTargetResponseCollection) \
    X(CRteEvent) \
    X(CTask) \
    X(CTaskCollection) \
    X(CTaskManager) \
    X(CEventData) \
    X(CTaskAction) \
    X(CTaskActionManager) \
    X(CTaskScheduleManager) \
    X(CEventManager)

// clang-format off
#define BASEKIT_BINDINGS(X) \
    BASEKIT_ADVISOR_BINDINGS(X) \
    BASEKIT_INPUT_BINDINGS(X) \
    BASEKIT_RUN_BINDINGS(X) \
    BASEKIT_RTE_BINDINGS(X) \
    X(1, BindGetOSThreadPriority) \
    X(2, BindCLogical) \
    X(3, BindCColor) \
    X(4, BindRGB) \
    X(6, BindGetUserBreakState) \
    X(7, BindGetConditionalExitState) \
    X(8, BindInStrRev) \
    X(9, BindCGuid) \
    X(10, BindTimeUtc) \
    X(11, BindTimeUtcText) \
    X(12, BindNowUtc) \
    X(13, BindDateUtc) \
    X(14, BindDateUtcText) \
    X(15, BindSplitStrings) \
    X(16, BindSleep) \
    X(17, BindSetOSThreadPriority) \
    X(18, BindSetPcodeSleepDuration) \
    X(19, BindSetPcodeSleepFrequency) \
    X(20, BindSetNextTargetOnsetTime) \
    X(21, BindGetNextTargetOnsetTime) \
    X(23, BindSetTerminateMode) \
    X(24, BindGetTerminateMode) \
    X(25, BindBin) \
    X(26, BindSetUserBreakState) \
    X(27, BindSetConditionalExitState) \
    X(28, BindRandomize) \
    X(29, BindRnd) \
    X(30, BindRandom) \
    X(31, BindRandomizeArray) \
    X(32, BindReplace) \
    X(33, BindDelimitText) \
    X(34, BindLShift) \
    X(35, BindRShift) \
    X(36, BindBitwiseAnd) \
    X(37, BindBitwiseOr) \
    X(38, BindBitwiseXor) \
    X(39, BindBitwiseNot) \
    X(40, BindNTPToRTTime) \
    X(41, BindRTTimeToNTP) \
    X(42, BindNTPToRTTimeMicro) \
    X(43, BindRTTimeMicroToNTP) \
    X(45, BindCreateScriptEvent) \
    X(46, BindAbstractLifeCycle) \
    X(52, BindAbstractLifeCycle) \
    X(57, BindAbstractLifeCycle) \
    X(67, BindAbstractLifeCycle) \
    X(68, BindDeviceManagerGetDeviceByName) \
    X(69, BindDeviceManagerGetDeviceByIndex) \
    X(70, BindDeviceManagerGetDeviceCount) \
    X(71, BindDeviceManagerSuspend) \
    X(72, BindDeviceManagerResume) \
    X(73, BindDeviceManagerIsSuspended) \
    X(74, BindDeviceManagerInit) \
    X(75, BindDeviceManagerUnInit) \
    X(76, BindPrngGetSeed) \
    X(77, BindPrngSetSeed) \
    X(78, BindPrngReset) \
    X(79, BindPrngGetPrev) \
    X(80, BindPrngGetNext) \
    X(81, BindRandom) \
    X(82, BindPrngTest) \
    X(83, BindClockReadMillisec) \
    X(84, BindClockReadMillisec) \
    X(85, BindClockRead10thMillisec) \
    X(86, BindClockRead100thMillisec) \
    X(87, BindClockReadMicrosec) \
    X(88, BindClockReadMicrosec) \
    X(89, BindClockSetScale) \
    X(90, BindClockGetScale) \
    X(91, BindClockResetScale) \
    X(92, BindClockGetDescription) \
    X(93, BindClockGetInformation) \
    X(94, BindClockGetStartTimeOfDay) \
    X(95, BindClockGetStartTimeNative) \
    X(96, BindClockGetGuid) \
    X(97, BindClockGetReservedValue) \
    X(98, BindClockGetReservedValueString) \
    X(99, BindDebugSetEnabled) \
    X(100, BindDebugGetEnabled) \
    X(101, BindDebugSetTimestampsEnabled) \
    X(102, BindDebugGetTimestampsEnabled) \
    X(103, BindDebugSetFlag) \
    X(104, BindDebugGetFlag) \
    X(105, BindDebugPrint) \
    X(106, BindDebugAssert) \
    X(107, BindDebugBreak) \
    X(108, BindDebugCreateTask) \
    X(109, BindAbstractLifeCycle) \
    X(110, BindRteObjectSetGuid) \
    X(111, BindRteObjectGetGuid) \
    X(112, BindRteObjectGetID) \
    X(113, BindRteObjectSetTag) \
    X(114, BindRteObjectGetTag) \
    X(115, BindRteObjectSetName) \
    X(116, BindRteObjectGetName) \
    X(117, BindRteObjectGetTypeName) \
    X(118, BindRteObjectGetVersion) \
    X(119, BindRteObjectGetReserved1) \
    X(120, BindRteObjectGetReserved2) \
    X(121, BindRteObjectGetReserved3) \
    X(122, BindRteObjectGetReserved4) \
    X(123, BindRteObjectGetReserved5) \
    X(124, BindRteObjectGetLastErrorNumber) \
    X(125, BindRteObjectGetLastErrorMessage) \
    X(126, BindRteVersionLifeCycle) \
    X(127, BindRteVersionGetMajor) \
    X(128, BindRteVersionGetMinor) \
    X(129, BindRteVersionGetServicePack) \
    X(130, BindRteVersionGetInternal) \
    X(131, BindRteVersionGetBuild) \
    X(132, BindRteVersionGetPatch) \
    X(133, BindRteVersionIsGreater) \
    X(134, BindRteVersionIsEqual) \
    X(135, BindAbstractLifeCycle) \
    X(136, BindCollectionEnumNext) \
    X(137, BindRteCollectionLifeCycle) \
    X(138, BindCollectionItemByKey) \
    X(139, BindCollectionItemByIndex) \
    X(140, BindCollectionGetCount) \
    X(141, BindCollectionAdd) \
    X(142, BindCollectionRemove) \
    X(143, BindCollectionRemoveAll) \
    X(144, BindCollectionGetNewEnum) \
    X(145, BindCollectionHasItem) \
    X(146, BindCollectionRequestItemByKey) \
    X(147, BindCollectionRequestItemByIndex) \
    X(148, BindAbstractLifeCycle) \
    X(149, BindEchoClientSetEnabled) \
    X(150, BindEchoClientGetEnabled) \
    X(151, BindEchoClientAddEchoData) \
    X(152, BindEchoClientDetach) \
    X(153, BindEchoClientCollectionLifeCycle) \
    X(154, BindEchoClientItemByKey) \
    X(155, BindEchoClientItemByIndex) \
    X(156, BindEchoClientManagerLifeCycle) \
    X(157, BindSummationLifeCycle) \
    X(158, BindSummationReset) \
    X(159, BindSummationAddObservation) \
    X(160, BindSummationRemoveObservation) \
    X(161, BindSummationN) \
    X(162, BindSummationTotal) \
    X(163, BindSummationMin) \
    X(164, BindSummationMax) \
    X(165, BindSummationMean) \
    X(166, BindSummationVarP) \
    X(167, BindSummationVarS) \
    X(168, BindSummationStdDevP) \
    X(169, BindSummationStdDevS) \
    X(170, BindLoggableSummationLifeCycle) \
    X(171, BindLoggableSummationSetLogEnabled) \
    X(172, BindLoggableSummationGetLogEnabled) \
    X(173, BindAbstractLifeCycle) \
    X(174, BindLoggableSummationCollectionSetLogEnabled) \
    X(175, BindLoggableSummationCollectionGetLogEnabled) \
    X(176, BindLoggableSummationCollectionItemByKey) \
    X(177, BindLoggableSummationCollectionItemByIndex) \
    X(178, BindLoggableSummationCollectionGetKey) \
    X(179, BindAbstractLifeCycle) \
    X(180, BindRteEventGetFullName) \
    X(181, BindRteEventGetEventGuid) \
    X(182, BindRteEventGetParent) \
    X(183, BindRteEventSetFireBlanks) \
    X(184, BindRteEventGetFireBlanks) \
    X(185, BindRteEventIsLoaded) \
    X(186, BindAbstractLifeCycle) \
    X(187, BindScriptEventFire) \
    X(188, BindScriptEventFireLong) \
    X(189, BindScriptEventFireText) \
    X(190, BindAbstractLifeCycle) \
    X(191, BindEventManagerGetEventCount) \
    X(192, BindEventManagerGetEventByName) \
    X(193, BindEventManagerGetEventByIndex) \
    X(194, BindAbstractLifeCycle) \
    X(195, BindTaskSetDelay) \
    X(196, BindTaskGetDelay) \
    X(197, BindTaskGetStatus) \
    X(198, BindTaskSetEnabled) \
    X(199, BindTaskGetEnabled) \
    X(200, BindTaskGetEvent) \
    X(201, BindTaskGetAction) \
    X(202, BindTaskGetParameterSource) \
    X(203, BindTaskGetParameterCustomValue) \
    X(204, BindTaskGetParameterDataType) \
    X(205, BindTaskGetTimeNew) \
    X(206, BindTaskGetTimeArmed) \
    X(207, BindTaskGetTimeDisarmed) \
    X(208, BindTaskGetTimeTerminated) \
    X(209, BindAbstractLifeCycle) \
    X(210, BindTaskItemByKey) \
    X(211, BindTaskItemByIndex) \
    X(212, BindAbstractLifeCycle) \
    X(213, BindTaskItemByIndex) \
    X(214, BindTaskManagerGetCustomTasks) \
    X(215, BindTaskManagerTerminate) \
    X(216, BindTaskManagerReset) \
    X(217, BindAbstractLifeCycle) \
    X(218, BindEventDataGetTimestamp) \
    X(219, BindEventDataGetParameterText) \
    X(220, BindEventDataGetParameterNumber) \
    X(221, BindAbstractLifeCycle) \
    X(222, BindTaskActionGetTask) \
    X(223, BindTaskActionGetEventData) \
    X(224, BindTaskActionGetTimeScheduled) \
    X(225, BindTaskActionGetTimeTarget) \
    X(226, BindTaskActionGetTimeTaskStart) \
    X(227, BindTaskActionGetTimeTaskFinish) \
    X(228, BindAbstractLifeCycle) \
    X(229, BindTaskActionItemByIndex) \
    X(230, BindTaskActionManagerSetMaxCount) \
    X(231, BindTaskActionManagerGetMaxCount) \
    X(232, BindAbstractLifeCycle) \
    X(233, BindTaskActionItemByIndex) \
    X(234, BindTaskScheduleManagerGetHistory) \
    X(235, BindAbstractLifeCycle) \
    X(236, BindTargetObservationTime) \
    X(237, BindTargetObservationX) \
    X(238, BindTargetObservationY) \
    X(239, BindTargetObservationResponseData) \
    X(240, BindAbstractLifeCycle) \
    X(241, BindCollectionItemByIndex) \
    X(242, BindAbstractLifeCycle) \
    X(243, BindTargetObservationManagerSetMaxCount) \
    X(244, BindTargetObservationManagerGetMaxCount) \
    X(245, BindAbstractLifeCycle) \
    X(246, BindTargetResponseEntry) \
    X(247, BindTargetResponseLastActive) \
    X(248, BindTargetResponseExit) \
    X(249, BindTargetResponseActive) \
    X(250, BindTargetResponseFixated) \
    X(251, BindTargetResponseElapsedTime) \
    X(252, BindTargetResponseCollectionLifeCycle) \
    X(253, BindCollectionItemByIndex) \
    X(254, BindAbstractLifeCycle) \
    X(255, BindTargetReset) \
    X(256, BindTargetSetEnabled) \
    X(257, BindTargetGetEnabled) \
    X(258, BindTargetSetFixationTime) \
    X(259, BindTargetGetFixationTime) \
    X(260, BindTargetSetOccludes) \
    X(261, BindTargetGetOccludes) \
    X(262, BindTargetGetActive) \
    X(263, BindTargetGetFixated) \
    X(264, BindTargetGetActiveResponse) \
    X(265, BindTargetGetResponses) \
    X(266, BindTargetCollectionLifeCycle) \
    X(267, BindCollectionItemByIndex) \
    X(268, BindAbstractLifeCycle) \
    X(269, BindTargetRectLeft) \
    X(270, BindTargetRectTop) \
    X(271, BindTargetRectRight) \
    X(272, BindTargetRectBottom) \
    X(273, BindTargetRectGetArea) \
    X(274, BindTargetRectSetAreaRecord) \
    X(275, BindTargetRectSetArea) \
    X(276, BindAbstractLifeCycle) \
    X(277, BindTargetCircleSetArea) \
    X(278, BindTargetCircleX) \
    X(279, BindTargetCircleY) \
    X(280, BindTargetCircleRadius) \
    X(281, BindAbstractLifeCycle) \
    X(282, BindTargetManagerItemByKey) \
    X(283, BindTargetManagerItemByIndex) \
    X(284, BindTargetManagerSetEnabled) \
    X(285, BindTargetManagerGetEnabled) \
    X(286, BindTargetManagerGetActiveHash) \
    X(287, BindTargetManagerGetActiveTargets) \
    X(288, BindTargetManagerGetFixatedTargets) \
    X(289, BindTargetManagerGetObservations) \
    X(290, BindTargetManagerReset) \
    X(291, BindTargetManagerAddObservation) \
    X(292, BindTargetManagerIsActive) \
    X(293, BindTargetManagerIsFixated) \
    X(294, BindTargetManagerSetZ) \
    X(295, BindTargetManagerGetZ) \
    X(296, BindTargetRegionCreateCircle) \
    X(297, BindTargetRegionCreateRectRecord) \
    X(298, BindTargetRegionCreateRect) \
    X(299, BindAbstractLifeCycle) \
    X(300, BindDeviceOpen) \
    X(301, BindDeviceSuspend) \
    X(302, BindDeviceResume) \
    X(303, BindDeviceClose) \
    X(304, BindDeviceGetEchoClients) \
    X(305, BindDeviceGetState) \
    X(306, BindDeviceInit) \
    X(307, BindDeviceUnInit) \
    X(308, BindDeviceCreateTask) \
    X(309, BindDeviceSetRTAdjustment) \
    X(310, BindDeviceGetRTAdjustment) \
    X(311, BindAbstractLifeCycle) \
    X(312, BindInputHistoryItem) \
    X(313, BindInputHistorySetMaxCount) \
    X(314, BindInputHistoryGetMaxCount) \
    X(315, BindInputHistorySetEnabled) \
    X(316, BindInputHistoryGetEnabled) \
    X(317, BindInputHistoryClone) \
    X(318, BindAbstractLifeCycle) \
    X(350, BindAbstractLifeCycle) \
    X(351, BindInputFilterDeviceAttachDevice) \
    X(352, BindInputFilterDeviceDetachDevice) \
    X(353, BindInputFilterDeviceGetAttachedDevices) \
    X(354, BindAbstractLifeCycle) \
    X(378, BindAbstractLifeCycle) \
    X(379, BindAbstractLifeCycle) \
    X(380, BindResponseDataRT) \
    X(381, BindResponseDataRTUnadjusted) \
    X(382, BindResponseDataRTTime) \
    X(383, BindResponseDataRESP) \
    X(384, BindResponseDataData) \
    X(385, BindResponseDataState) \
    X(386, BindResponseDataExtra1) \
    X(387, BindResponseDataExtra2) \
    X(388, BindResponseDataExtra3) \
    X(389, BindResponseDataExtra4) \
    X(390, BindResponseDataUserTag) \
    X(391, BindResponseDataSEQ) \
    X(392, BindResponseDataSEQH) \
    X(393, BindResponseDataSEQD) \
    X(394, BindResponseDataDevice) \
    X(395, BindResponseDataCollectionLifeCycle) \
    X(396, BindResponseDataItem) \
    X(397, BindAutoResponseLifeCycle) \
    X(398, BindAutoResponseSetRESP) \
    X(399, BindAutoResponseGetRESP) \
    X(400, BindAutoResponseSetDelay) \
    X(401, BindAutoResponseGetDelay) \
    X(402, BindAutoResponseGetRTTime) \
    X(403, BindAutoResponseCollectionLifeCycle) \
    X(404, BindAutoResponseItem) \
    X(405, BindAbstractLifeCycle) \
    X(408, BindAbstractLifeCycle) \
    X(416, BindAbstractLifeCycle) \
    X(426, BindAbstractLifeCycle) \
    X(442, BindAbstractLifeCycle) \
    X(512, BindRteColorLifeCycle) \
    X(513, BindRteColorGetColor) \
    X(514, BindRteColorGetText) \
    X(515, BindRteColorGetRed) \
    X(516, BindRteColorGetGreen) \
    X(517, BindRteColorGetBlue) \
    X(525, BindAbstractLifeCycle) \
    X(526, BindSimpleContextGetAttrib) \
    X(527, BindSimpleContextGetAttribOrDefault) \
    X(528, BindSimpleContextSetAttrib) \
    X(529, BindSimpleContextAttribExists) \
    X(530, BindAbstractLifeCycle) \
    X(531, BindStartupInfoFileGetModified) \
    X(532, BindStartupInfoFileGetFilename) \
    X(533, BindStartupInfoFileSetAutoSave) \
    X(534, BindStartupInfoFileGetAutoSave) \
    X(535, BindStartupInfoFileLoad) \
    X(536, BindStartupInfoFileSave) \
    X(537, BindStartupInfoFileClose) \
    X(538, BindStartupInfoFileTransfer) \
    X(539, BindStartupInfoFileHasProperty) \
    X(540, BindStartupInfoFileGetProperty) \
    X(541, BindStartupInfoFileSetProperty) \
    X(542, BindStartupInfoFileGetPropertyNames) \
    X(543, BindStartupInfoFileRemoveProperty) \
    X(544, BindAbstractLifeCycle) \
    X(545, BindStartupInfoGetModified) \
    X(546, BindStartupInfoLoad) \
    X(547, BindStartupInfoSave) \
    X(548, BindStartupInfoClose) \
    X(549, BindStartupInfoTransfer) \
    X(550, BindStartupInfoSetContext) \
    X(551, BindStartupInfoGetContext) \
    X(552, BindStartupInfoGetGlobal) \
    X(553, BindStartupInfoGetLocal) \
    X(554, BindRteGetObjectByName) \
    X(555, BindRteGetObjectById) \
    X(556, BindRteGetObjectCount) \
    X(557, BindRteGetEventManager) \
    X(558, BindRteGetTaskScheduleManager) \
    X(559, BindRteGetDeviceManager) \
    X(568, BindRteSetYieldTimeout) \
    X(569, BindRteGetYieldTimeout) \
    X(572, BindRteGetVersion) \
    X(573, BindRteGetYieldTimestamp) \
    X(574, BindRteGetYieldTimestampCount) \
    X(575, BindRteSetYieldTimestampEnabled) \
    X(576, BindRteGetYieldTimestampEnabled) \
    X(580, BindRteGetStartupInfo) \
    X(581, BindRteAbortExperiment) \
    X(582, BindRteGetOutputFiles) \
    X(583, BindRteAddOutputFile) \
    X(584, BindRteRemoveOutputFile) \
    X(585, BindRteExperimentStart) \
    X(586, BindRteExperimentFinish) \
    X(587, BindInt64LifeCycle) \
    X(588, BindInt64AssignText) \
    X(589, BindInt64AssignLong) \
    X(590, BindInt64AssignDouble) \
    X(591, BindInt64AssignInt64) \
    X(592, BindInt64AssignHighLow) \
    X(593, BindInt64AssignFromStartTimeNative) \
    X(594, BindInt64AddLong) \
    X(595, BindInt64AddInt64) \
    X(596, BindInt64SubtractLong) \
    X(597, BindInt64SubtractInt64) \
    X(598, BindInt64MultiplyLong) \
    X(599, BindInt64MultiplyInt64) \
    X(600, BindInt64DivideLong) \
    X(601, BindInt64DivideInt64) \
    X(602, BindInt64GetBytes) \
    X(603, BindInt64ToStringRadix) \
    X(604, BindInt64ToStringFormat) \
    X(605, BindInt64Increment) \
    X(606, BindInt64Decrement) \
    X(607, BindInt64BitwiseAndLong) \
    X(608, BindInt64BitwiseAndInt64) \
    X(609, BindInt64BitwiseOrLong) \
    X(610, BindInt64BitwiseOrInt64) \
    X(611, BindInt64BitwiseXOrLong) \
    X(612, BindInt64BitwiseXOrInt64) \
    X(613, BindInt64RightShift) \
    X(614, BindInt64LeftShift) \
    X(615, BindInt64GetValueHigh) \
    X(616, BindInt64GetValueLow) \
    X(617, BindInt64GetValueDouble) \
    X(618, BindInt64IsEven) \
    X(619, BindInt64IsOdd) \
    X(620, BindInt64IsZero) \
    X(621, BindInt64IsGreaterThanLong) \
    X(622, BindInt64IsGreaterThanInt64) \
    X(623, BindInt64IsGreaterThanOrEqualLong) \
    X(624, BindInt64IsGreaterThanOrEqualInt64) \
    X(625, BindInt64IsLessThanLong) \
    X(626, BindInt64IsLessThanInt64) \
    X(627, BindInt64IsLessThanOrEqualLong) \
    X(628, BindInt64IsLessThanOrEqualInt64) \
    X(629, BindInt64AssignFileTimeFromNTP) \
    X(630, BindInt64AssignFileTimeFromUnix) \
    X(631, BindInt64AssignNTPFromFileTime) \
    X(632, BindInt64AssignNTPFromUnix) \
    X(633, BindInt64AssignUnixFromNTP) \
    X(634, BindInt64AssignUnixFromFileTime) \
    X(635, BindCRteObjectFromAddress) \
    X(636, BindCDevice) \
    X(637, BindCDeviceManager) \
    X(638, BindCEchoClient) \
    X(639, BindCEchoClientCollection) \
    X(640, BindCEchoClientManager) \
    X(641, BindCSummation) \
    X(642, BindCLoggableSummation) \
    X(643, BindCLoggableSummationCollection) \
    X(644, BindCInputDevice) \
    X(645, BindCInputFilterDevice) \
    X(646, BindCInputHistoryManager) \
    X(652, BindCResponseData) \
    X(653, BindCResponseDataCollection) \
    X(655, BindCRteCollection) \
    X(658, BindCRteVersion) \
    X(660, BindCRteColor) \
    X(661, BindCSimpleContext) \
    X(662, BindCStartupInfo) \
    X(663, BindCStartupInfoFile) \
    X(664, BindCAutoResponse) \
    X(665, BindCAutoResponseCollection) \
    X(666, BindCInt64) \
    X(667, BindCTarget) \
    X(668, BindCTargetRect) \
    X(669, BindCTargetCircle) \
    X(670, BindCTargetManager) \
    X(671, BindCTargetManagerNotSupported) \
    X(672, BindCTargetCollection) \
    X(673, BindCTargetObservation) \
    X(674, BindCTargetObservationCollection) \
    X(675, BindCTargetObservationManager) \
    X(676, BindCTargetResponse) \
    X(677, BindCTargetResponseCollection) \
    X(678, BindCRteEvent) \
    X(679, BindCTask) \
    X(680, BindCTaskCollection) \
    X(681, BindCTaskManager) \
    X(682, BindCEventData) \
    X(683, BindCTaskAction) \
    X(684, BindCTaskActionManager) \
    X(685, BindCTaskScheduleManager) \
    X(686, BindCEventManager)
// clang-format on

BASEKIT_BINDINGS(BASEKIT_DECLARE_BINDING)
