// texturecolor: the texel times the uniform colour.
uniform sampler2D u_DiffuseMap;
uniform vec4 u_Color;

varying vec2 var_Tex1;

void main()
{
	gl_FragColor = texture2D(u_DiffuseMap, var_Tex1) * u_Color;
}
