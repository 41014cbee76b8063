// Dispatch indices and binding functions of audit and runnable objects, procedures and waits,
// listed apart so that each family's bindings live beside their own list.
// The life cycles of the abstract classes (416, 426, 442) are listed with the object model's.
#pragma once

// X(index, function) for every bound member of the family.
// clang-format off
#define BASEKIT_RUN_BINDINGS(X) \
    X(417, BindRteAuditObjectSetStartTime) \
    X(418, BindRteAuditObjectGetStartTime) \
    X(419, BindRteAuditObjectSetOnsetTime) \
    X(420, BindRteAuditObjectGetOnsetTime) \
    X(421, BindRteAuditObjectSetOffsetTime) \
    X(422, BindRteAuditObjectGetOffsetTime) \
    X(423, BindRteAuditObjectSetFinishTime) \
    X(424, BindRteAuditObjectGetFinishTime) \
    X(425, BindRteAuditObjectResetLoggingProperties) \
    X(427, BindRteRunnableObjectSetDuration) \
    X(428, BindRteRunnableObjectGetDuration) \
    X(429, BindRteRunnableObjectSetTargetOnsetTime) \
    X(430, BindRteRunnableObjectGetTargetOnsetTime) \
    X(431, BindRteRunnableObjectSetTargetOffsetTime) \
    X(432, BindRteRunnableObjectGetTargetOffsetTime) \
    X(433, BindRteRunnableObjectSetActionTime) \
    X(434, BindRteRunnableObjectGetActionTime) \
    X(435, BindRteRunnableObjectSetActionDelay) \
    X(436, BindRteRunnableObjectGetActionDelay) \
    X(437, BindRteRunnableObjectSetHandlesConditionalExit) \
    X(438, BindRteRunnableObjectGetHandlesConditionalExit) \
    X(439, BindRteRunnableObjectRun) \
    X(440, BindRteRunnableObjectLoadProperties) \
    X(441, BindRteRunnableObjectGetTasks) \
    X(443, BindRteRunnableInputObjectGetInputMasks) \
    X(444, BindRteRunnableInputObjectSetDEVICE) \
    X(445, BindRteRunnableInputObjectGetDEVICE) \
    X(446, BindRteRunnableInputObjectSetRESP) \
    X(447, BindRteRunnableInputObjectGetRESP) \
    X(448, BindRteRunnableInputObjectSetRT) \
    X(449, BindRteRunnableInputObjectGetRT) \
    X(450, BindRteRunnableInputObjectSetRTTime) \
    X(451, BindRteRunnableInputObjectGetRTTime) \
    X(452, BindRteRunnableInputObjectSetACC) \
    X(453, BindRteRunnableInputObjectGetACC) \
    X(454, BindRteRunnableInputObjectSetCRESP) \
    X(455, BindRteRunnableInputObjectGetCRESP) \
    X(456, BindRteRunnableInputObjectSetTimingMode) \
    X(457, BindRteRunnableInputObjectGetTimingMode) \
    X(458, BindRteRunnableInputObjectSetPreRelease) \
    X(459, BindRteRunnableInputObjectGetPreRelease) \
    X(460, BindRteRunnableInputObjectSetDurationError) \
    X(461, BindRteRunnableInputObjectGetDurationError) \
    X(462, BindRteRunnableInputObjectSetOnsetDelay) \
    X(463, BindRteRunnableInputObjectGetOnsetDelay) \
    X(464, BindRteRunnableInputObjectSetOffsetDelay) \
    X(465, BindRteRunnableInputObjectGetOffsetDelay) \
    X(466, BindRteRunnableInputObjectSetOnsetSync) \
    X(467, BindRteRunnableInputObjectGetOnsetSync) \
    X(468, BindRteRunnableInputObjectSetOffsetSync) \
    X(469, BindRteRunnableInputObjectGetOffsetSync) \
    X(470, BindRteRunnableInputObjectSetCustomOnsetTime) \
    X(471, BindRteRunnableInputObjectGetCustomOnsetTime) \
    X(472, BindRteRunnableInputObjectSetCustomOffsetTime) \
    X(473, BindRteRunnableInputObjectGetCustomOffsetTime) \
    X(474, BindRteRunnableInputObjectSetOnsetSignalEnabled) \
    X(475, BindRteRunnableInputObjectGetOnsetSignalEnabled) \
    X(476, BindRteRunnableInputObjectSetOnsetSignalPort) \
    X(477, BindRteRunnableInputObjectGetOnsetSignalPort) \
    X(478, BindRteRunnableInputObjectSetOnsetSignalData) \
    X(479, BindRteRunnableInputObjectGetOnsetSignalData) \
    X(480, BindRteRunnableInputObjectSetOffsetSignalEnabled) \
    X(481, BindRteRunnableInputObjectGetOffsetSignalEnabled) \
    X(482, BindRteRunnableInputObjectSetOffsetSignalPort) \
    X(483, BindRteRunnableInputObjectGetOffsetSignalPort) \
    X(484, BindRteRunnableInputObjectSetOffsetSignalData) \
    X(485, BindRteRunnableInputObjectGetOffsetSignalData) \
    X(486, BindRteRunnableInputObjectSetOnsetToOnsetTime) \
    X(487, BindRteRunnableInputObjectGetOnsetToOnsetTime) \
    X(488, BindRteRunnableInputObjectGetPendingInputMasks) \
    X(489, BindRteRunnableObjectEndOfProcedure) \
    X(490, BindRteRunnableInputObjectGetOnsetToOnsetStats) \
    X(491, BindRteRunnableInputObjectGetOnsetDelayStats) \
    X(492, BindRteRunnableInputObjectGetLoadTimeStats) \
    X(493, BindRteRunnableInputObjectGetLoadTime) \
    X(494, BindRteRunnableInputObjectSetRTAdjustment) \
    X(495, BindRteRunnableInputObjectGetRTAdjustment) \
    X(496, BindProcedureLifeCycle) \
    X(497, BindProcedureSetSubroutine) \
    X(498, BindProcedureGetSubroutine) \
    X(499, BindProcedureGetChildObjectCount) \
    X(500, BindProcedureGetChildObjectName) \
    X(501, BindProcedureGetChildObjectTypeName) \
    X(502, BindProcedureRun) \
    X(503, BindProcedureProcedureStart) \
    X(504, BindProcedureProcedureFinish) \
    X(505, BindProcedureTimelineStart) \
    X(506, BindProcedureTimelineFinish) \
    X(507, BindProcedureFeedbackStart) \
    X(508, BindProcedureFeedbackFinish) \
    X(509, BindRteRunnableObjectEndOfProcedure) \
    X(510, BindProcedureArmTasks) \
    X(511, BindWaitLifeCycle) \
    X(651, BindCProcedure) \
    X(654, BindCRteAuditObject) \
    X(656, BindCRteRunnableInputObject) \
    X(657, BindCRteRunnableObject) \
    X(659, BindCWait)
// clang-format on

// X(class) for every cast of the family's classes; the binding functions are
// defined with BASEKIT_DEFINE_CAST where the classes' headers are included.
#define BASEKIT_RUN_CASTS(X)                                                                                 \
    X(CProcedure)                                                                                            \
    X(CRteAuditObject)                                                                                       \
    X(CRteRunnableInputObject)                                                                               \
    X(CRteRunnableObject)                                                                                    \
    X(CWait)
